// The station window at its fixed size shows every state whole: each state is drawn (a picture is left
// under screenshots/) and checked for text cut by its widget, widgets cut by what holds them and text
// widgets on top of each other.

#include "line_fixture.h"

#include "station/last_carcass_panel_gui.h"
#include "station/line_state_gui.h"
#include "support/layout_check.h"
#include "support/screenshot.h"

#include <QListWidget>

using namespace cf;
using namespace cf::test;

namespace {

class StationFit : public LineFixture {
protected:
    // The state name doubles as the screenshot suffix and as the label in failure messages. The
    // checks are EXPECT, not ASSERT, so one state that doesn't fit still lets the later ones be
    // drawn and reported.
    void check(const QString &state)
    {
        // Pending layout and paint work has to run before sizes are read, otherwise the geometry
        // measured could still be that of the previous state.
        QApplication::processEvents();
        QTest::qWait(20);
        EXPECT_EQ(form->size(), QSize(1014, 560)) << state.toStdString();
        saveScreenshot(form.get(), QStringLiteral("station-") + state);
        const QStringList faults = layoutFaults(form.get());
        EXPECT_TRUE(faults.isEmpty()) << state.toStdString() << ":\n  "
                                      << faults.join(QStringLiteral("\n  ")).toStdString();
    }

    // Every field is filled, so no line of the panel is left empty. Only the flag follows
    // labelsOk: the count, ports and failure reason are set either way.
    static LastCarcass carcass(bool labelsOk)
    {
        LastCarcass c;
        c.valid = true;
        c.badge = QStringLiteral("000120240916A/1234");
        c.side = QStringLiteral("A");
        c.sequence = 1234;
        c.lot = QStringLiteral("L-0100");
        c.species = QStringLiteral("Bovino");
        c.typification = 12;
        c.weighing = 987654;
        c.at = QDateTime(demoDay(), QTime(8, 31, 12));
        c.labelsOk = labelsOk;
        c.labels = 4;
        c.ports = QStringLiteral("LPT1 + LPT2");
        c.labelsAt = c.at;
        c.reason = QStringLiteral("A porta LPT1 não existe ou está indisponível: verifique o cabo e a impressora. "
                                  "A carcaça foi gravada; as etiquetas ficaram pendentes (F7 / XALTP).");
        return c;
    }
};

} // namespace

// One window goes through all the states and s is carried from step to step, so the order matters:
// "queue" still has automatic printing off and a badge awaiting its save.
TEST_F(StationFit, EveryStateFitsTheWindow)
{
    open();
    check(QStringLiteral("idle"));

    form->showLastCarcass(carcass(true));
    check(QStringLiteral("last-carcass"));

    form->showLastCarcass(carcass(false));
    check(QStringLiteral("last-carcass-without-labels"));

    LastCarcass restarted = carcass(true);
    restarted.species.clear();
    // A null variant, not 0, stands for a value that is not known.
    restarted.weighing = QVariant();
    restarted.typification = QVariant();
    form->showLastCarcass(restarted);
    check(QStringLiteral("after-restart"));

    LineState s;
    s.autoPrintOff = true;
    s.awaitingSave = QStringLiteral("000120240916A · Seq. 1234");
    // Replaces the restarted record, so the banners are measured beside the long failure text.
    form->showLastCarcass(carcass(false));
    form->showLineState(s);
    check(QStringLiteral("awaiting-f9"));

    s.waiting = {lineBadge(2), lineBadge(3), lineBadge(4), lineBadge(5), lineBadge(6), lineBadge(7), lineBadge(8)};
    s.restored = 2;
    form->showLineState(s);
    check(QStringLiteral("queue"));

    s.lockedLot = QStringLiteral("L-0100");
    form->showLineState(s);
    check(QStringLiteral("other-station"));

    // Added to the waiting badges, locked lot and pending save already in s, so all of them
    // compete for space at once.
    s.serverDown = true;
    s.journalFault = QStringLiteral("disk full");
    form->showLineState(s);
    form->pnlEventos->showEvents({}, 12);
    form->DBText1->setText(QStringLiteral("118"));
    form->DBText2->setText(QStringLiteral("100"));
    form->DBText3->setText(QStringLiteral("1234"));
    check(QStringLiteral("every-banner"));

    // Labels on their way after a save: the progress shows under the record.
    form->showLineState(LineState{});
    // No print job runs here, so the progress widgets are shown by hand, under the record without
    // labels set before "awaiting-f9".
    form->lblEtiquetas->show();
    form->Gauge1->show();
    check(QStringLiteral("printing"));
}
