/*
 * An application-wide event filter collects printable keys sent to the active modal dialog, and an
 * Enter within the time window hands them to m_destino as one text. Keys outside such a dialog
 * clear what was collected and pass through.
 */
#include "dialogs/scan_capture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace cf {

CapturaLeitura::CapturaLeitura(Captura captura, Destino destino, int janelaMs, QObject *parent)
    : QObject(parent), m_captura(std::move(captura)), m_destino(std::move(destino)), m_janelaMs(janelaMs)
{
    qApp->installEventFilter(this);
}

CapturaLeitura::~CapturaLeitura()
{
    if (qApp) qApp->removeEventFilter(this);
}

bool CapturaLeitura::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    QWidget *modal = QApplication::activeModalWidget();
    auto *w = static_cast<QWidget *>(watched);
    if (!modal || w->window() != modal || !m_captura(modal)) {
        m_texto.clear();
        return false;
    }
    // A code begun in another dialog does not go on in this one.
    if (m_modal != modal) m_texto.clear();
    m_modal = modal;
    auto *ke = static_cast<QKeyEvent *>(event);
    // The window runs from the first key, not from the previous one. With 100 ms, A at 0, B at 20
    // and Enter at 40 deliver "AB"; with Enter at 150 the text is dropped and the Enter reaches
    // the dialog.
    const bool dentro = !m_texto.isEmpty() && m_inicio.isValid() && m_inicio.elapsed() <= m_janelaMs;
    if (!dentro) m_texto.clear();

    const QString t = ke->text();
    const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter || t == QLatin1String("\n") ||
                       (ke->key() == Qt::Key_J && ke->modifiers().testFlag(Qt::ControlModifier));
    if (enter) {
        if (m_texto.isEmpty()) return false; // a person's Enter answers the dialog
        const QString codigo = m_texto;
        // Cleared before the call, so keys that arrive while m_destino runs start a new text.
        m_texto.clear();
        m_destino(codigo);
        return true;
    }
    if (t.size() != 1 || t.at(0).unicode() < 0x20 || t.at(0).unicode() == 0x7f ||
        (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // A space that starts nothing is a person pressing the focused button.
    if (m_texto.isEmpty() && t.at(0) == u' ') return false;
    if (m_texto.isEmpty()) m_inicio.start();
    m_texto += t;
    return true;
}

} // namespace cf
