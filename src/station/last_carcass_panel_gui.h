#pragma once
// Lower left of the station screen: the carcass saved last, its weighing and its labels, and the
// recent outcomes of the station (newest first) with the count of labels still owed.

#include "station/station_journal.h"
#include "station/station_logic.h"

#include <QFrame>
#include <vector>

class QLabel;
class QListWidget;

namespace cf {

class LastCarcassPanel : public QFrame {
    Q_OBJECT
public:
    explicit LastCarcassPanel(QWidget *parent = nullptr);
    void showCarcass(const LastCarcass &last);

    // Labels line: "3 etiquetas · LPT1 · 07:43:53" or "SEM ETIQUETA" (the reason below it).
    static QString labelsText(const LastCarcass &last);

    QLabel *lblCracha = nullptr;  // badge and side
    QLabel *lblDados = nullptr;   // sequence, lot, time
    QLabel *lblPesagem = nullptr; // species, typification, weighing
    QLabel *lblEtiquetas = nullptr;
    QLabel *lblMotivo = nullptr; // why the labels did not go out
};

class StationEvents : public QFrame {
    Q_OBJECT
public:
    explicit StationEvents(QWidget *parent = nullptr);
    void showEvents(const std::vector<JournalEvent> &events, int pending);

    // One line: time, badge, what happened.
    static QString describe(const JournalEvent &e);

    QLabel *lblPendentes = nullptr; // "Etiquetas pendentes: N", shown while N > 0; placed by the screen
    QListWidget *lstEventos = nullptr;

protected:
    // The list takes the room the states above leave; without room for a line it steps aside.
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace cf
