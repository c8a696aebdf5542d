#include "station/last_carcass_panel_gui.h"

#include "shell/stage_trace.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace cf {

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(200, 0, 0);
const QColor kNavy(0, 0, 128);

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
    v->setContentsMargins(8, 4, 8, 4);
    v->setSpacing(2);
    auto *titulo = new QLabel(QStringLiteral("Última carcaça"), this);
    titulo->setFont(arial(13, true));
    lblCracha = new QLabel(this);
    lblCracha->setObjectName(QStringLiteral("lblUltimoCracha"));
    lblCracha->setFont(arial(26, true));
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
    showCarcass(LastCarcass{});
}

QString LastCarcassPanel::labelsText(const LastCarcass &last)
{
    if (!last.valid) return {};
    if (last.labelsOk) {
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
        lblEtiquetas->clear();
        lblMotivo->clear();
        lblMotivo->hide();
        return;
    }
    lblCracha->setText(last.side.isEmpty() ? last.badge : QStringLiteral("%1   Banda %2").arg(last.badge, last.side));
    lblDados->setText(
        QStringLiteral("Seq. %1 · Lote %2 · %3")
            .arg(numero(last.sequence), last.lot.isEmpty() ? QStringLiteral("—") : last.lot, hora(last.at)));
    lblPesagem->setText(QStringLiteral("Pesagem %1 · %2 · Tipificação %3")
                            .arg(numero(last.weighing), last.species.isEmpty() ? QStringLiteral("—") : last.species,
                                 numero(last.typification)));
    lblEtiquetas->setText(labelsText(last));
    colour(lblEtiquetas, last.labelsOk ? kGreen : kRed);
    // One line, cut to the panel's width; the whole reason is the tool tip.
    const QString motivo =
        last.labelsOk ? (last.possibleRepeat ? QStringLiteral("possível etiqueta repetida") : QString()) : last.reason;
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
    lblPendentes->setFont(arial(20, true));
    lblPendentes->setAutoFillBackground(true);
    QPalette p = lblPendentes->palette();
    p.setColor(QPalette::Window, kRed);
    p.setColor(QPalette::WindowText, Qt::white);
    lblPendentes->setPalette(p);
    lblPendentes->setAlignment(Qt::AlignCenter);
    lblPendentes->hide();
    lstEventos = new QListWidget(this);
    lstEventos->setObjectName(QStringLiteral("lstEventos"));
    lstEventos->setFont(arial(14, true));
    lstEventos->setFocusPolicy(Qt::NoFocus);
    lstEventos->setSelectionMode(QAbstractItemView::NoSelection);
    lstEventos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(lblPendentes);
    v->addWidget(lstEventos, 1);
}

QString StationEvents::describe(const JournalEvent &e)
{
    const QString kind = e.kind;
    QString what;
    if (kind == QLatin1String(journal_kind::Classified))
        what = QStringLiteral("classificada · ") + e.detail;
    else if (kind == QLatin1String(journal_kind::LabelFailed))
        what = QStringLiteral("SEM ETIQUETA · ") + e.detail;
    else if (kind == QLatin1String(journal_kind::LabelsPrintedLater))
        what = QStringLiteral("etiquetas impressas · ") + e.detail;
    else if (kind == QLatin1String(journal_kind::Refused))
        what = QStringLiteral("recusado · ") + e.detail;
    else if (kind == QLatin1String(journal_kind::AnsweredNo))
        what = QStringLiteral("sequência %1 · respondido Não").arg(e.sequence.toString());
    else if (kind == QLatin1String(journal_kind::SequenceAccepted))
        what = QStringLiteral("sequência %1 fora de ordem aceita").arg(e.sequence.toString());
    else if (kind == QLatin1String(journal_kind::ManualEntry))
        what = QStringLiteral("digitado por ") + e.user;
    else if (kind == QLatin1String(journal_kind::Discarded) || kind == QLatin1String(journal_kind::QueueRemoved) ||
             kind == QLatin1String(journal_kind::QueueRestored))
        what = e.detail;
    else if (kind == QLatin1String(journal_kind::Reprinted))
        what = QStringLiteral("reimpressa · ") + e.detail;
    else if (kind == QLatin1String(journal_kind::ReaderOverflow))
        what = QStringLiteral("leitor: ") + e.detail;
    else
        what = kind + QStringLiteral(" · ") + e.detail;
    return QStringLiteral("%1  %2  %3").arg(hora(e.at), e.badge.isEmpty() ? QStringLiteral("—") : e.badge, what);
}

void StationEvents::showEvents(const std::vector<JournalEvent> &events, int pending)
{
    lblPendentes->setText(QStringLiteral("Etiquetas pendentes: %1").arg(pending));
    lblPendentes->setVisible(pending > 0);
    lstEventos->clear();
    for (const JournalEvent &e : events) {
        auto *item = new QListWidgetItem(describe(e), lstEventos);
        item->setToolTip(item->text());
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
