#pragma once
// Above the badge field: the line's standing states, large and coloured so that none can be missed
// from a distance. The journal that cannot be written (red), the host server out of reach with the
// badges waiting for it (red, each one removable), automatic printing off and the carcass that
// waits for F9 (amber), the badges waiting in order.

#include "station/station_logic.h"

#include <QFrame>
#include <QTimer>
#include <functional>

class QLabel;
class QListWidget;
class QToolButton;

namespace cf {

class LineStateBanner : public QFrame {
    Q_OBJECT
public:
    explicit LineStateBanner(QWidget *parent = nullptr);
    void showState(const LineState &state);
    // Called with the index of the waiting badge the operator removes.
    void setRemoveHandler(std::function<void(int)> remove) { m_remove = std::move(remove); }

    static QString serverText(int waiting);
    static QString lockText(const QString &lot);
    static QString queueText(int waiting, int restored);

    QLabel *lblDiario = nullptr;       // "Diário indisponível: falhas de etiqueta não serão lembradas"
    QLabel *lblServidor = nullptr;     // "Servidor indisponível — N carcaças aguardando"
    QLabel *lblOutraEstacao = nullptr; // a save waits for another station's lock on a lot
    QLabel *lblImpressao = nullptr;    // automatic printing off
    QLabel *lblAguardando = nullptr;   // the carcass that waits for F9
    QLabel *lblFila = nullptr;         // how many wait (and how many came back after a restart)
    QListWidget *lstFila = nullptr;    // the badges waiting, in order
    QToolButton *btnRetirar = nullptr;

private:
    void showQueue();

    std::function<void(int)> m_remove;
    QTimer m_showQueue; // the queue appears at the event loop's next timers, after the badge's own turn
};

} // namespace cf
