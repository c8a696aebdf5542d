/*
 * Builds and fills two frames of the station screen: one for the carcass saved last, the other a
 * coloured list of journal events with a count of the labels still owed. Each constructor creates
 * its widgets once; after that showCarcass and showEvents rewrite texts, colours and visibility
 * from the data handed in. The wording of the label line and of the event lines comes from
 * labelsText and describe, which are static and depend on their argument alone.
 */
#include "station/last_carcass_panel_gui.h"

#include "shell/stage_trace.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace cf {

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(200, 0, 0);
const QColor kNavy(0, 0, 128);

// Sized in pixels rather than points, so that the text does not grow with the screen's DPI
// setting. The style hint asks for a sans-serif font where Arial is missing.
QFont arial(int pixels, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void colour(QWidget *w, const QColor &c)
{
    // The palette is a copy and takes effect only when set back.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

QString hora(const QDateTime &at) { return at.isValid() ? at.toString(QStringLiteral("HH:mm:ss")) : QString(); }

QString numero(const QVariant &v) { return v.isNull() ? QStringLiteral("—") : v.toString(); }

} // namespace

LastCarcassPanel::LastCarcassPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlUltimaCarcaca"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(8, 2, 8, 2);
    v->setSpacing(0);
    auto *titulo = new QLabel(QStringLiteral("Última carcaça"), this);
    titulo->setFont(arial(13, true));
    lblCracha = new QLabel(this);
    lblCracha->setObjectName(QStringLiteral("lblUltimoCracha"));
    lblCracha->setFont(arial(23, true));
    colour(lblCracha, kNavy);
    lblDados = new QLabel(this);
    lblDados->setFont(arial(17, true));
    lblPesagem = new QLabel(this);
    lblPesagem->setFont(arial(15, false));
    lblEtiquetas = new QLabel(this);
    lblEtiquetas->setObjectName(QStringLiteral("lblUltimasEtiquetas"));
    lblEtiquetas->setFont(arial(20, true));
    lblMotivo = new QLabel(this);
    lblMotivo->setObjectName(QStringLiteral("lblMotivoEtiquetas"));
    lblMotivo->setFont(arial(13, true));
    colour(lblMotivo, kRed);
    v->addWidget(titulo);
    v->addWidget(lblCracha);
    v->addWidget(lblDados);
    v->addWidget(lblPesagem);
    v->addWidget(lblEtiquetas);
    v->addWidget(lblMotivo);
    // Comes last, because showCarcass writes to the five labels without checking the pointers.
    showCarcass(LastCarcass{});
}

QString LastCarcassPanel::labelsText(const LastCarcass &last)
{
    if (!last.valid) return {};
    if (last.labelsOk) {
        // The first arg fills %1 with the count, the second call fills %2 to %4 at once. One label
        // gives "1 etiqueta · LPT1 · 07:43:53", any other count the plural.
        return QStringLiteral("%1 %2 · %3 · %4")
            .arg(last.labels)
            .arg(last.labels == 1 ? QStringLiteral("etiqueta") : QStringLiteral("etiquetas"), last.ports,
                 hora(last.labelsAt));
    }
    return QStringLiteral("SEM ETIQUETA");
}

void LastCarcassPanel::showCarcass(const LastCarcass &last)
{
    CF_STAGE(Panel);
    if (!last.valid) {
        lblCracha->setText(QStringLiteral("—"));
        lblDados->clear();
        lblPesagem->clear();
        // Hidden as well as cleared, so that the empty row takes no height in the layout.
        lblPesagem->hide();
        lblEtiquetas->clear();
        lblMotivo->clear();
        lblMotivo->hide();
        return;
    }
    lblCracha->setText(last.side.isEmpty() ? last.badge : QStringLiteral("%1   Banda %2").arg(last.badge, last.side));
    lblDados->setText(
        QStringLiteral("Seq. %1 · Lote %2 · %3")
            .arg(numero(last.sequence), last.lot.isEmpty() ? QStringLiteral("—") : last.lot, hora(last.at)));
    // Only what is known (a carcass taken back from the journal after a restart has no weighing data).
    QStringList pesagem;
    if (!last.weighing.isNull()) pesagem << QStringLiteral("Pesagem %1").arg(last.weighing.toString());
    if (!last.species.isEmpty()) pesagem << last.species;
    if (!last.typification.isNull()) pesagem << QStringLiteral("Tipificação %1").arg(last.typification.toString());
    // Joined afterwards, so the separator stands only between parts that exist: without a weighing
    // number the line starts with the species.
    lblPesagem->setText(pesagem.join(QStringLiteral(" · ")));
    lblPesagem->setVisible(!pesagem.isEmpty());
    lblEtiquetas->setText(labelsText(last));
    // Set on each call, since the label still has the colour of the carcass before.
    colour(lblEtiquetas, last.labelsOk ? kGreen : kRed);
    // One line, cut to the panel's width; the whole reason is the tool tip.
    const QString motivo =
        last.labelsOk ? (last.possibleRepeat ? QStringLiteral("possível etiqueta repetida") : QString()) : last.reason;
    // The layout passes over a hidden label, so width() can be out of date when a reason appears;
    // 540 is the least room assumed.
    const int width = qMax(lblMotivo->width(), 540);
    lblMotivo->setText(QFontMetrics(lblMotivo->font()).elidedText(motivo, Qt::ElideRight, width));
    lblMotivo->setToolTip(motivo);
    lblMotivo->setVisible(!lblMotivo->text().isEmpty());
}

StationEvents::StationEvents(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlEventos"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    lblPendentes = new QLabel(this);
    lblPendentes->setObjectName(QStringLiteral("lblPendentes"));
    lblPendentes->setFont(arial(17, true));
    lblPendentes->setAutoFillBackground(true);
    QPalette p = lblPendentes->palette();
    p.setColor(QPalette::Window, kRed);
    p.setColor(QPalette::WindowText, Qt::white);
    lblPendentes->setPalette(p);
    lblPendentes->setAlignment(Qt::AlignCenter);
    lblPendentes->setMargin(2);
    lblPendentes->hide();
    lstEventos = new QListWidget(this);
    lstEventos->setObjectName(QStringLiteral("lstEventos"));
    lstEventos->setFont(arial(14, true));
    // A click on the list leaves the keyboard focus where it was.
    lstEventos->setFocusPolicy(Qt::NoFocus);
    lstEventos->setSelectionMode(QAbstractItemView::NoSelection);
    lstEventos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A minimum height of 1 replaces the list's own size hint, so the layout may squeeze it until
    // resizeEvent hides it; a width of 0 leaves the hint in force.
    lstEventos->setMinimumSize(0, 1);
    // The count of labels owed stands where the screen puts it (beside the badge field's caption).
    v->addWidget(lstEventos, 1);
}

QString StationEvents::describe(const JournalEvent &e)
{
    const QString kind = e.kind;
    auto is = [&kind](const char *k) { return kind == QLatin1String(k); };
    auto with = [&e](const QString &what) {
        return e.detail.isEmpty() ? what : what + QStringLiteral(" · ") + e.detail;
    };
    // A LabelFailed event with the detail "sem papel" becomes "SEM ETIQUETA · sem papel"; without
    // a detail the separator is left out too.
    QString what;
    if (is(journal_kind::Classified))
        what = with(QStringLiteral("classificada"));
    else if (is(journal_kind::LabelFailed))
        what = with(QStringLiteral("SEM ETIQUETA"));
    else if (is(journal_kind::LabelsPrintedLater))
        what = with(QStringLiteral("etiquetas impressas"));
    else if (is(journal_kind::Refused))
        what = with(QStringLiteral("recusado"));
    else if (is(journal_kind::AnsweredNo))
        what = QStringLiteral("sequência %1 · respondido Não").arg(e.sequence.toString());
    else if (is(journal_kind::SequenceAccepted))
        what = QStringLiteral("sequência %1 fora de ordem aceita").arg(e.sequence.toString());
    else if (is(journal_kind::ManualEntry))
        what = QStringLiteral("digitado por ") + e.user;
    else if (is(journal_kind::SaveNotConfirmed))
        what = with(QStringLiteral("gravação não confirmada"));
    else if (is(journal_kind::PendingDiscarded))
        what = with(QStringLiteral("etiquetas descartadas"));
    else if (is(journal_kind::Reprinted))
        what = with(QStringLiteral("reimpressa"));
    else if (is(journal_kind::ReaderOverflow))
        what = QStringLiteral("leitor: ") + e.detail;
    else
        what = e.detail; // the queue's events (and a kind of a later version): the detail is the station's text
    // All three go in by one arg call, so a %2 or %3 inside a badge or a free detail text stays as
    // it is instead of being filled in.
    return QStringLiteral("%1  %2  %3").arg(hora(e.at), e.badge.isEmpty() ? QStringLiteral("—") : e.badge, what);
}

void StationEvents::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // With a line of 16 pixels the list shows from a height of 32 on. The test uses the frame's
    // height, as the frame is still resized while the list is hidden and can so bring it back.
    lstEventos->setVisible(height() >= 2 * lstEventos->fontMetrics().height());
}

void StationEvents::showEvents(const std::vector<JournalEvent> &events, int pending)
{
    lblPendentes->setText(QStringLiteral("Etiquetas pendentes: %1").arg(pending));
    lblPendentes->setVisible(pending > 0);
    lstEventos->clear();
    for (const JournalEvent &e : events) {
        // Constructed with the list as parent, the item appends itself and belongs to the list;
        // the next clear() deletes it.
        auto *item = new QListWidgetItem(describe(e), lstEventos);
        item->setToolTip(item->text());
        // Discarded is red here although describe has no wording for it and shows its detail.
        // Kinds in neither set, PendingDiscarded among them, are navy.
        const bool bad =
            e.kind == QLatin1String(journal_kind::LabelFailed) || e.kind == QLatin1String(journal_kind::Discarded) ||
            e.kind == QLatin1String(journal_kind::Refused) || e.kind == QLatin1String(journal_kind::AnsweredNo) ||
            e.kind == QLatin1String(journal_kind::ReaderOverflow);
        const bool good = e.kind == QLatin1String(journal_kind::Classified) ||
                          e.kind == QLatin1String(journal_kind::LabelsPrintedLater);
        item->setForeground(bad ? kRed : good ? kGreen : kNavy);
    }
}

} // namespace cf
