/*
 * Shows the line's standing states as coloured labels and the waiting badges as a one-row list
 * with a button to remove one. State comes in through showState, which sets the texts and
 * visibility from one LineState. Only the queue row may lag behind: a zero-length timer reveals it
 * through showQueue. Removal goes the other way, through the handler, and the list itself changes
 * when showState brings the new queue.
 */
#include "station/line_state_gui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace cf {

namespace {

QLabel *stateLabel(QWidget *parent, const char *name, const QColor &back, const QColor &text, int pixels)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(true);
    l->setFont(f);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, text);
    l->setPalette(p);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setMargin(1);
    // Starts hidden; showState or showQueue decides when it appears.
    l->hide();
    return l;
}

const QColor kRed(200, 0, 0);
const QColor kAmber(255, 176, 0);

} // namespace

LineStateBanner::LineStateBanner(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlEstadoLinha"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    // One line each at the panel's width, so that every state can stand at once above the badge field.
    lblDiario = stateLabel(this, "lblDiarioIndisponivel", kRed, Qt::white, 16);
    lblServidor = stateLabel(this, "lblServidorIndisponivel", kRed, Qt::white, 16);
    lblOutraEstacao = stateLabel(this, "lblAguardandoOutraEstacao", kAmber, Qt::black, 16);
    lblImpressao = stateLabel(this, "lblImpressaoDesligada", kAmber, Qt::black, 16);
    lblImpressao->setText(QStringLiteral("IMPRESSÃO AUTOMÁTICA DESLIGADA — grave com F9"));
    lblAguardando = stateLabel(this, "lblAguardandoGravacao", kAmber, Qt::black, 16);
    // The queue: one row, its count (and how many came back after a restart) at its left.
    auto *fila = new QHBoxLayout;
    fila->setSpacing(2);
    lblFila = stateLabel(this, "lblFilaCrachas", QColor(0, 0, 128), Qt::white, 14);
    // Undoes the wrap set by stateLabel, as this text shares its row with a list only 26 pixels
    // high.
    lblFila->setWordWrap(false);
    lstFila = new QListWidget(this);
    lstFila->setObjectName(QStringLiteral("lstFilaCrachas"));
    lstFila->setFlow(QListView::LeftToRight);
    lstFila->setWrapping(false);
    lstFila->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstFila->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstFila->setFixedHeight(26);
    lstFila->setFocusPolicy(Qt::NoFocus);
    QFont lf(QStringLiteral("Arial"));
    lf.setPixelSize(14);
    lf.setBold(true);
    lstFila->setFont(lf);
    lstFila->hide();
    btnRetirar = new QToolButton(this);
    btnRetirar->setObjectName(QStringLiteral("btnRetirarDaFila"));
    btnRetirar->setText(QStringLiteral("Retirar da fila"));
    btnRetirar->setToolTip(QStringLiteral("Retira o crachá escolhido (o último, se nenhum) da fila"));
    btnRetirar->setFocusPolicy(Qt::NoFocus);
    btnRetirar->hide();
    btnRetirar->setFixedHeight(26);
    fila->addWidget(lblFila);
    fila->addWidget(lstFila, 1);
    fila->addWidget(btnRetirar);
    for (QLabel *l : {lblDiario, lblServidor, lblOutraEstacao, lblImpressao, lblAguardando}) v->addWidget(l);
    // The row's layout was made without a parent; adding it here hands over its ownership.
    v->addLayout(fila);
    m_showQueue.setSingleShot(true);
    // Zero milliseconds: it fires once control is back in the event loop, not within showState.
    m_showQueue.setInterval(0);
    connect(&m_showQueue, &QTimer::timeout, this, &LineStateBanner::showQueue);
    connect(btnRetirar, &QToolButton::clicked, this, [this] {
        const int n = lstFila->count();
        if (n == 0 || !m_remove) return;
        const int row = lstFila->currentRow();
        // An index into the queue last shown, as the list keeps its order. With three badges and
        // none chosen the handler gets 2.
        m_remove(row >= 0 ? row : n - 1);
    });
}

QString LineStateBanner::serverText(int waiting)
{
    // Only 1 takes the singular; 0 reads "0 carcaças".
    return QStringLiteral("Servidor indisponível — %1 %2 aguardando")
        .arg(waiting)
        .arg(waiting == 1 ? QStringLiteral("carcaça") : QStringLiteral("carcaças"));
}

QString LineStateBanner::lockText(const QString &lot)
{
    return QStringLiteral("Aguardando outra estação — lote %1").arg(lot);
}

void LineStateBanner::showState(const LineState &s)
{
    lblDiario->setText(QStringLiteral("Diário indisponível: falhas de etiqueta não serão lembradas"));
    lblDiario->setToolTip(s.journalFault);
    lblDiario->setVisible(!s.journalFault.isEmpty());
    lblServidor->setText(serverText(int(s.waiting.size())));
    lblServidor->setVisible(s.serverDown);
    lblOutraEstacao->setText(lockText(s.lockedLot));
    // While the server is down only that state is shown, not the lock.
    lblOutraEstacao->setVisible(!s.lockedLot.isEmpty() && !s.serverDown);
    lblImpressao->setVisible(s.autoPrintOff);
    lblAguardando->setText(QStringLiteral("Aguardando F9: %1 (F8 descarta)").arg(s.awaitingSave));
    lblAguardando->setVisible(!s.awaitingSave.isEmpty());
    lblFila->setText(queueText(int(s.waiting.size()), s.restored));
    QStringList atual;
    for (int i = 0; i < lstFila->count(); ++i) atual << lstFila->item(i)->text();
    // Refilled only when the texts differ: clear() would also lose the row the operator has chosen
    // for btnRetirar.
    if (atual != s.waiting) {
        lstFila->clear();
        lstFila->addItems(s.waiting);
    }
    // A badge read while the station is idle is taken at the event loop's next turn: listed only if
    // it is still waiting then, so that the screen is not laid out and painted twice before it.
    if (s.waiting.isEmpty()) {
        // An empty queue vanishes at once, and a timer still running has nothing left to show.
        m_showQueue.stop();
        showQueue();
    } else if (lstFila->isHidden() && !m_showQueue.isActive()) {
        // isHidden() asks about the list itself, so the test does not depend on the window being
        // on screen. A timer already running is left alone, as starting it anew would put the row
        // off again.
        m_showQueue.start();
    }
}

QString LineStateBanner::queueText(int waiting, int restored)
{
    // A count of 5 with 2 restored gives "Fila: 5 (2 de antes do reinício)"; with 0 restored the
    // bracket is left out.
    return restored > 0 ? QStringLiteral("Fila: %1 (%2 de antes do reinício)").arg(waiting).arg(restored)
                        : QStringLiteral("Fila: %1").arg(waiting);
}

void LineStateBanner::showQueue()
{
    // Goes by the list as it stands at this moment, so badges added since the timer started are
    // counted.
    lblFila->setVisible(lstFila->count() > 0);
    lstFila->setVisible(lstFila->count() > 0);
    btnRetirar->setVisible(lstFila->count() > 0);
}

} // namespace cf
