/*
 * Lays the report's tables and, when Qt Charts is available, two bar charts out on A4 pages of a
 * PDF. A page helper keeps a vertical position in millimetres, starts a new page when the next
 * block doesn't fit and converts to dots when drawing. The entry point at the end builds the
 * report once and passes the same data to the PDF and the CSV writer, so both show the same
 * figures.
 */
#include "report/shift_report_gui.h"

#include "db/errors.h"

#ifdef CF_HAVE_CHARTS
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QValueAxis>
#endif
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGraphicsScene>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace cf {

namespace {

constexpr int kDpi = 150;
// The PDF's own page margins are set to zero, so positions count from the paper's edge and this
// value alone keeps the content inside.
constexpr double kMargin = 15.0; // mm
constexpr double kPageW = 210.0, kPageH = 297.0;

// Converts millimetres to the writer's dots: 15 mm * 150 / 25.4 is about 88.6. It holds only while
// the writer's resolution is kDpi.
double dots(double mm) { return mm * kDpi / 25.4; }

QFont font(double pt, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(pt);
    f.setBold(bold);
    // No ligatures: "fi" stays two letters for search and copy.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Keeps the writing position of the current page. It refers to the caller's writer and painter,
// which must outlive it, and start must be called before anything else is drawn, since it sets up
// the page header and the position.
class Pages {
public:
    Pages(QPdfWriter &w, QPainter &p, QString heading) : m_w(w), m_p(p), m_heading(std::move(heading)) {}

    void start(const QString &title, bool first)
    {
        // The writer already has its first page once painting begins; a newPage there would leave
        // it blank.
        if (!first) m_w.newPage();
        ++m_page;
        m_title = title;
        m_y = kMargin;
        m_p.setPen(Qt::black);
        m_p.setFont(font(8));
        // Heading and page number share one strip above the margin, aligned to opposite sides, so
        // a very long heading would run into the number.
        m_p.drawText(QRectF(dots(kMargin), dots(8), dots(kPageW - 2 * kMargin), dots(5)), Qt::AlignLeft, m_heading);
        m_p.drawText(QRectF(dots(kMargin), dots(8), dots(kPageW - 2 * kMargin), dots(5)), Qt::AlignRight,
                     QStringLiteral("Página %1").arg(m_page));
        m_p.setFont(font(16, true));
        m_p.drawText(QRectF(dots(kMargin), dots(m_y), dots(width()), dots(9)), Qt::AlignLeft | Qt::AlignVCenter, title);
        m_y += 12;
    }
    // Keeps room for h mm, else goes on on a new page of the same title.
    void need(double h)
    {
        // The lower limit is 297 - 15 = 282 mm. A new page also changes the position and the
        // painter's font, so call this before setting a font or using the position.
        if (m_y + h > kPageH - kMargin) start(m_title + QStringLiteral(" (continuação)"), false);
    }
    double width() const { return kPageW - 2 * kMargin; }
    double &y() { return m_y; }

    void table(const ReportTable &t, const QString &empty = QStringLiteral("Nenhum."))
    {
        const double rowH = 5.2;
        // Room for the title, the column heads and one row, so that a title is never left alone at
        // the foot of a page.
        need(8 + 2 * rowH);
        m_p.setFont(font(11, true));
        m_p.drawText(QRectF(dots(kMargin), dots(m_y), dots(width()), dots(6)), Qt::AlignLeft | Qt::AlignVCenter,
                     t.title);
        m_y += 7;
        // Column widths from their longest text.
        std::vector<double> w(t.columns.size(), 0);
        // Measured against the writer, so widths are in its dots and match what is drawn. Heads
        // are measured in bold because they are drawn in bold.
        QFontMetricsF fm(font(8), &m_w), head(font(8, true), &m_w);
        for (int c = 0; c < t.columns.size(); ++c) {
            w[c] = head.horizontalAdvance(t.columns[c]);
            // value(c) gives an empty text for a row with fewer cells than columns, so short rows
            // are allowed.
            for (const QStringList &row : t.rows) w[c] = std::max(w[c], fm.horizontalAdvance(row.value(c)));
            w[c] += dots(3);
        }
        // Too wide: only the widest columns give way (cut to one width), so short ones such as the
        // time, the badge and the sequence stay whole.
        double sum = 0;
        for (double v : w) sum += v;
        if (sum > dots(width())) {
            std::vector<double> sorted = w;
            std::sort(sorted.begin(), sorted.end());
            double fixed = 0;
            double cap = dots(width()) / double(sorted.size());
            // Goes from the narrowest column up, keeping those that fit an even share of what is
            // left. With 180 mm for columns of 20, 30, 90 and 120: 20 is under 45, 30 is under
            // 53.3, but 90 is over (180 - 50) / 2 = 65, so the cap is 65 and the widths become 20,
            // 30, 65 and 65.
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                const double even = (dots(width()) - fixed) / double(sorted.size() - i);
                if (sorted[i] > even) {
                    cap = even;
                    break;
                }
                fixed += sorted[i];
            }
            for (double &v : w) v = std::min(v, cap);
            sum = 0;
            for (double v : w) sum += v;
        }
        auto drawRow = [&](const QStringList &cells, bool head) {
            // Comes first because a page break moves the position and changes the font that the
            // lines below depend on.
            need(rowH);
            double x = dots(kMargin);
            if (head)
                m_p.fillRect(QRectF(x, dots(m_y), std::min(sum, dots(width())), dots(rowH)), QColor(225, 225, 225));
            m_p.setFont(font(8, head));
            for (int c = 0; c < int(w.size()); ++c) {
                // The text is shortened with an ellipsis to the same width as its rectangle, so a
                // capped column can't spill into the next one.
                m_p.drawText(
                    QRectF(x + dots(1), dots(m_y), w[c] - dots(1.5), dots(rowH)), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(font(8, head), &m_w).elidedText(cells.value(c), Qt::ElideRight, w[c] - dots(1.5)));
                x += w[c];
            }
            m_y += rowH;
        };
        drawRow(t.columns, true);
        if (t.rows.empty()) {
            m_p.setFont(font(8));
            m_p.drawText(QRectF(dots(kMargin + 1), dots(m_y), dots(width()), dots(rowH)),
                         Qt::AlignLeft | Qt::AlignVCenter, empty);
            m_y += rowH;
        }
        for (const QStringList &row : t.rows) drawRow(row, false);
        m_y += 5;
    }

#ifdef CF_HAVE_CHARTS
    // Takes over the chart: the local scene deletes it on return, so the caller must not use it
    // afterwards.
    void chart(QChart *chart, double h)
    {
        need(h);
        QGraphicsScene scene;
        scene.addItem(chart); // the scene owns it
        // Laid out at screen size (96 per inch), so its type has the size Qt Charts gives it on screen,
        // then scaled onto the page.
        const QSizeF size(width() / 25.4 * 96, h / 25.4 * 96);
        // The scene is rendered once, right away; an animation would still be at its beginning and
        // the bars would be missing or too short.
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->resize(size);
        scene.setSceneRect(QRectF(QPointF(0, 0), size));
        // Source and target have the same proportions, so the picture fills its area. A width of
        // 180 mm is about 680 units in the scene and 1063 dots on the page, a scale of 150 / 96.
        scene.render(&m_p, QRectF(dots(kMargin), dots(m_y), dots(width()), dots(h)), scene.sceneRect());
        m_y += h + 4;
    }
#endif

private:
    QPdfWriter &m_w;
    QPainter &m_p;
    QString m_heading, m_title;
    int m_page = 0;
    double m_y = kMargin;
};

#ifdef CF_HAVE_CHARTS
// A count axis from 0 to top with whole-number ticks (never 0, 0, 0, 1 for fractions of one).
QValueAxis *countAxis(int top)
{
    auto *y = new QValueAxis;
    // At least 1, so a chart with nothing but zeros still gets an axis of some height.
    const int max = std::max(1, top);
    // Steps of 1, 2, 5, 10, 20, 50...: at most ten ticks.
    int step = 1;
    // The step grows until ten of them reach the maximum. For 37 it goes 1, 2, 5 and stops, as 10
    // * 5 covers 37; rounding up gives 8 steps and an axis to 40.
    for (int decade = 1; max > 10 * step; decade *= 10)
        for (const int m : {1, 2, 5})
            if (max > 10 * step) step = m * decade;
    const int ticks = (max + step - 1) / step;
    y->setRange(0, double(ticks * step));
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(step);
    y->setLabelFormat(QStringLiteral("%d"));
    return y;
}

// Adds the bars' axes to the chart, legend below.
QChart *withAxes(QChart *chart, QBarSeries *bars, QBarCategoryAxis *x, QValueAxis *y)
{
    // Axes must belong to the chart before a series can be attached to them, and the callers have
    // added the series by then. The chart takes ownership of both axes.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

QChart *hourlyChart(const ShiftReport &r)
{
    int first = 24, last = -1;
    for (const auto &[series, counts] : r.perHour)
        for (int h = 0; h < 24; ++h)
            if (counts[h] > 0) first = std::min(first, h), last = std::max(last, h);
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("Carcaças por hora e estação"));
    // Without any dated carcass the chart has its title only; the category loop below needs a
    // valid first and last hour.
    if (last < 0) return chart;
    QStringList hours;
    for (int h = first; h <= last; ++h) {
        // An hour that holds a stop is marked under its bars.
        const bool stop = std::any_of(r.stops.begin(), r.stops.end(), [&](const ReportStop &s) {
            // A stop at any station marks every hour it touches: from 09:50 to 11:10 it marks 09,
            // 10 and 11.
            return s.from.time().hour() <= h && s.to.time().hour() >= h;
        });
        hours << QStringLiteral("%1h%2")
                     .arg(h, 2, 10, QLatin1Char('0'))
                     .arg(stop ? QStringLiteral(" ▲parada") : QString());
    }
    auto *bars = new QBarSeries;
    int top = 0;
    for (const auto &[series, counts] : r.perHour) {
        auto *set = new QBarSet(series);
        // Bars belong to categories by position, so this must run over the same hours as the
        // labels above, zeros included.
        for (int h = first; h <= last; ++h) {
            *set << counts[h];
            top = std::max(top, counts[h]);
        }
        bars->append(set);
    }
    chart->addSeries(bars);
    auto *x = new QBarCategoryAxis;
    x->append(hours);
    x->setLabelsFont(font(8));
    auto *y = countAxis(top);
    y->setTitleText(QStringLiteral("carcaças"));
    return withAxes(chart, bars, x, y);
}

QChart *occurrenceChart(const ShiftReport &r)
{
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("Ocorrências por código e lado"));
    if (r.occurrences.empty()) return chart;
    auto *bars = new QBarSeries;
    QStringList codes;
    int top = 0;
    for (const auto &[code, sides] : r.occurrences) codes << code;
    for (const QString &side : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB")}) {
        auto *set =
            new QBarSet(side == QLatin1String("AB") ? QStringLiteral("Lados A e B") : QStringLiteral("Lado ") + side);
        // Walks the same map as the codes, so the nth value belongs to the nth code. A side
        // without occurrences must add a 0, or the later bars would shift to the wrong code. Sides
        // other than these three are not drawn.
        for (const auto &[code, sides] : r.occurrences) {
            const auto it = sides.find(side);
            const int n = it == sides.end() ? 0 : it->second;
            *set << n;
            top = std::max(top, n);
        }
        bars->append(set);
    }
    chart->addSeries(bars);
    auto *x = new QBarCategoryAxis;
    x->append(codes);
    x->setLabelsFont(font(8));
    return withAxes(chart, bars, x, countAxis(top));
}
#endif

} // namespace

void writeShiftReportPdf(const ShiftReport &r, const QString &pdfPath)
{
    QPdfWriter writer(pdfPath);
    // Set before painting starts, because the resolution and page layout decide the coordinates
    // the painter works with.
    writer.setResolution(kDpi);
    writer.setTitle(QStringLiteral("Relatório do dia %1").arg(r.date.toString(QStringLiteral("dd/MM/yyyy"))));
    writer.setCreator(QStringLiteral("Classificação Final"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&writer)) throw Error(QStringLiteral("Não foi possível gravar \"%1\"").arg(pdfPath));
    const QString heading = QStringLiteral("Classificação Final · abate de %1 · gerado em %2")
                                .arg(r.date.toString(QStringLiteral("dd/MM/yyyy")),
                                     r.generatedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    Pages pages(writer, p, heading);
    // The result is dereferenced without a check, so each name used below must be a table that
    // buildShiftReport adds; rename it in both places.
    auto t = [&](const char *name) -> const ReportTable & { return *r.table(QLatin1String(name)); };

    pages.start(QStringLiteral("Resumo do dia %1").arg(r.date.toString(QStringLiteral("dd/MM/yyyy"))), true);
    for (const char *name : {"resumo", "por_estacao", "por_usuario", "por_empresa", "por_lote"}) pages.table(t(name));

    pages.start(QStringLiteral("Carcaças classificadas por hora"), false);
#ifdef CF_HAVE_CHARTS
    pages.chart(hourlyChart(r), 95);
#endif
    pages.table(t("paradas"), QStringLiteral("Nenhuma parada."));
    pages.table(t("por_hora"));

    pages.start(QStringLiteral("Ocorrências de qualidade"), false);
#ifdef CF_HAVE_CHARTS
    pages.chart(occurrenceChart(r), 85);
#endif
    pages.table(t("ocorrencias"), QStringLiteral("Nenhuma ocorrência."));
    pages.table(t("ocorrencias_por_lote"), QStringLiteral("Nenhuma ocorrência."));

    pages.start(QStringLiteral("Exceções do dia"), false);
    for (const char *name :
         {"fora_de_ordem", "digitacao_manual", "falhas_etiqueta", "recusados", "respondidas_nao", "reimpressoes"})
        pages.table(t(name));
    if (r.journals.isEmpty()) {
        pages.need(6);
        p.setFont(font(8));
        p.drawText(QRectF(dots(kMargin), dots(pages.y()), dots(pages.width()), dots(5)), Qt::AlignLeft,
                   QStringLiteral("Nenhum diário de estação encontrado: exceções e estações não disponíveis."));
    }
    // Ending the painter finishes the PDF, so a failure that shows only now is still reported to
    // the caller.
    if (!p.end()) throw Error(QStringLiteral("Não foi possível gravar \"%1\"").arg(pdfPath));
}

QString writeShiftReport(Database &db, const QDate &date, const QString &pdfPath, const QString &folder,
                         const QString &journalFolder)
{
    QString path = pdfPath;
    if (path.isEmpty())
        path = QDir(folder.isEmpty() ? QDir::currentPath() : folder)
                   .filePath(QStringLiteral("relatorio-%1.pdf").arg(date.toString(Qt::ISODate)));
    // The data is read completely before a file is opened, so a failing query leaves existing
    // files alone. The PDF comes before the CSV files; if one of those fails, the PDF remains.
    const ShiftReport r = buildShiftReport(db, date, journalFolder);
    writeShiftReportPdf(r, path);
    writeReportCsv(r, path);
    return path;
}

} // namespace cf
