/*
 * Draws the command sheet as an A4 PDF with one Code 128 barcode per row. The symbols are all
 * encoded before the file is begun, because the widest one sets the module width shared by the
 * whole sheet. The drawing then walks down the page in millimetres, held in y, and dots converts
 * to device units at each call. The overload taking a Database collects the catalogue and the
 * title and hands them to the one that draws.
 */
#include "report/command_sheet_gui.h"

#include "db/database.h"
#include "db/errors.h"
#include "shell/server_routines.h"

#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <zint.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace cf {

namespace {

constexpr int kDpi = 300;
constexpr double kMargin = 15.0;    // mm
constexpr double kMaxModule = 0.50; // mm: scans from arm's length
constexpr double kMinModule = 0.33; // mm: below this a hand scanner struggles
constexpr double kBarHeight = 16.0; // mm
constexpr double kQuiet = 10.0;     // modules of white on each side

// Millimetres to device dots: 25.4 mm are 300 dots, so the 15 mm margin is about 177.
double dots(double mm) { return mm * kDpi / 25.4; }

// Bars of one Code 128 symbol, in modules from its left edge.
struct Bars {
    int modules = 0;
    std::vector<std::pair<double, double>> bars; // start, width
};

// Accepts printable ASCII, 0x20 to 0x7E. A tab, an accented letter or an empty code gets no
// barcode, and writeCommandSheet prints a note in its place.
bool scannable(const QString &code)
{
    if (code.isEmpty()) return false;
    return std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// Expects a code that passed scannable, so the Latin-1 conversion loses nothing. The bars are
// copied out because the zint symbol is freed on return.
Bars encode(const QString &code)
{
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> s(ZBarcode_Create(), ZBarcode_Delete);
    if (!s) throw Error(QStringLiteral("Sem memória para o código de barras"));
    s->symbology = BARCODE_CODE128;
    s->show_hrt = 0;
    const QByteArray data = code.toLatin1();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                                                     int(data.size()), 0);
    // Codes below ZINT_ERROR are warnings and still leave a usable symbol.
    if (rc >= ZINT_ERROR || !s->vector || s->width <= 0)
        throw Error(
            QStringLiteral("Código de barras de \"%1\" não gerado: %2").arg(code, QString::fromLatin1(s->errtxt)));
    Bars b;
    b.modules = s->width;
    // Zint's vector has its own scale, so dividing by unit brings it back to modules. With a
    // vector width of 200 for 100 modules unit is 2, and a bar at 22 of width 4 becomes start 11,
    // width 2.
    const double unit = double(s->vector->width) / s->width;
    for (const zint_vector_rect *r = s->vector->rectangles; r; r = r->next)
        b.bars.emplace_back(r->x / unit, r->width / unit);
    return b;
}

QFont font(double pt, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(pt);
    f.setBold(bold);
    // No ligatures: "fi" stays two letters for search and copy.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

} // namespace

void writeCommandSheet(const std::vector<SheetCommand> &sheet, const QString &title, const QString &pdfPath)
{
    // Every barcode of the sheet has one module width: the widest code must fit the page.
    int widest = 0;
    std::vector<std::optional<Bars>> symbols;
    for (const SheetCommand &c : sheet) {
        if (!scannable(c.code)) {
            // An empty entry keeps symbols in step with sheet, since the drawing loop uses one
            // index for both.
            symbols.emplace_back();
            continue;
        }
        symbols.emplace_back(encode(c.code));
        widest = std::max(widest, symbols.back()->modules);
    }
    const double usable = 210.0 - 2 * kMargin;
    // The usable width is 180 mm. A widest symbol of 400 modules gives 180 / 420, about 0.43 mm;
    // one of 200 gives 0.82, cut to 0.50. The quiet zones also keep the divisor above zero when no
    // code could be encoded.
    const double module = std::clamp(usable / (widest + 2 * kQuiet), kMinModule, kMaxModule);

    QPdfWriter writer(pdfPath);
    writer.setResolution(kDpi);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Classificação Final"));
    // Page margins are zero because the drawing adds kMargin itself and measures from the paper's
    // edge.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&writer)) throw Error(QStringLiteral("Não foi possível gravar \"%1\"").arg(pdfPath));

    const double pageBottom = 297.0 - kMargin;
    // Comes to 34 mm and must equal what the row loop adds to y (11, then 16.5, then 6.5);
    // otherwise the page break test would misjudge the space left.
    const double rowHeight = 11.0 + kBarHeight + 7.0; // caption, bars, code text and gap
    int page = 1;
    double y = 0;
    auto header = [&] {
        p.setPen(Qt::black);
        p.setFont(font(11, true));
        p.drawText(QRectF(dots(kMargin), dots(kMargin - 8), dots(usable), dots(7)), Qt::AlignLeft | Qt::AlignVCenter,
                   title);
        p.setFont(font(9, false));
        p.drawText(QRectF(dots(kMargin), dots(kMargin - 8), dots(usable), dots(7)), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Página %1").arg(page));
        y = kMargin + 2;
    };
    auto newPage = [&] {
        writer.newPage();
        ++page;
        header();
    };
    header();

    QString group;
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        const SheetCommand &c = sheet[i];
        // A heading is drawn whenever the group changes, so the sheet must arrive sorted by group.
        // It is not repeated after a page break within a group.
        if (c.group != group) {
            if (y + 10 + rowHeight > pageBottom) newPage();
            group = c.group;
            p.setFont(font(15, true));
            p.fillRect(QRectF(dots(kMargin), dots(y), dots(usable), dots(8)), QColor(225, 225, 225));
            p.drawText(QRectF(dots(kMargin + 2), dots(y), dots(usable - 4), dots(8)), Qt::AlignLeft | Qt::AlignVCenter,
                       group);
            y += 11;
        }
        if (y + rowHeight > pageBottom) newPage();
        p.setFont(font(20, true));
        p.drawText(QRectF(dots(kMargin), dots(y), dots(usable), dots(10)), Qt::AlignLeft | Qt::AlignVCenter, c.caption);
        y += 11;
        if (symbols[i]) {
            // Starts after the left quiet zone; the code text below uses the same offset to line
            // up with the bars.
            const double left = kMargin + kQuiet * module;
            for (const auto &[start, width] : symbols[i]->bars)
                p.fillRect(QRectF(dots(left + start * module), dots(y), dots(width * module), dots(kBarHeight)),
                           Qt::black);
        } else {
            p.setFont(font(11, false));
            p.drawText(QRectF(dots(kMargin), dots(y), dots(usable), dots(kBarHeight)), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Sem código de barras: o código tem caracteres que o leitor não envia"));
        }
        // Advances equally for a barcode and for the note, so both kinds of row keep the same
        // height.
        y += kBarHeight + 0.5;
        p.setFont(font(9, false));
        p.drawText(QRectF(dots(kMargin + kQuiet * module), dots(y), dots(usable), dots(4.5)),
                   Qt::AlignLeft | Qt::AlignVCenter, c.code);
        y += 6.5;
    }
    if (!p.end()) throw Error(QStringLiteral("Não foi possível gravar \"%1\"").arg(pdfPath));
    // Catches a file left empty or absent even though the painter reported success.
    if (QFileInfo(pdfPath).size() == 0) throw Error(QStringLiteral("Não foi possível gravar \"%1\"").arg(pdfPath));
}

void writeCommandSheet(Database &db, const QString &pdfPath)
{
    const QString empresa = GetEmpresa(db).toString();
    const QString title = empresa.isEmpty()
                              ? QStringLiteral("Classificação Final · Folha de comandos")
                              : QStringLiteral("Classificação Final · Folha de comandos · Empresa %1").arg(empresa);
    writeCommandSheet(commandSheet(occurrenceCatalogue(db)), title, pdfPath);
}

} // namespace cf
