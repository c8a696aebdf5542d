// States of the line that a normal shift never scripts, on the screen with its real dialogs, a
// badge reader on a pseudo-terminal and a FIFO printer: the reader absent or held when the screen
// opens, the printer's FIFO removed, a restart, scanners that end codes with CR LF, closing with
// labels owed, slaughter date changes and the reprints.

#include "line_fixture.h"

#include "labels/reprint_dialog.h"
#include "report/shift_report.h"
#include "station/classified_list_gui.h"
#include "station/last_carcass_panel_gui.h"
#include "station/station_journal.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <sys/file.h>

using namespace cf;
using namespace cf::test;

namespace {

const QString kPortaIndisponivel = QStringLiteral("não existe ou está indisponível");
const QString kPendentes = QStringLiteral("as etiquetas ficaram pendentes");

class StationStates : public LineFixture {
protected:
    QString fifoPath() const { return dir.filePath(QStringLiteral("lpt1.fifo")); }
    StationJournal journal() const { return StationJournal(StationJournal::pathFor(kStation), true); }
    std::vector<JournalEvent> events(const QString &kind)
    {
        std::vector<JournalEvent> out;
        for (const JournalEvent &e : journal().events(demoDay()))
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    QString lamp() const
    {
        const QString css = form->ComLed1->styleSheet();
        return css.contains(QLatin1String("#00d000"))   ? QStringLiteral("green")
               : css.contains(QLatin1String("#d00000")) ? QStringLiteral("red")
                                                        : QStringLiteral("grey");
    }
    // Labels printed per sequence and side ("1A" -> n).
    std::map<QString, int> labelsBySide()
    {
        drain();
        std::map<QString, int> n;
        static const QRegularExpression re(QStringLiteral("CARCACA (\\d+) - BANDA ([AB])"));
        for (auto it = re.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
            const auto m = it.next();
            ++n[m.captured(1) + m.captured(2)];
        }
        return n;
    }
    // Opens the screen while something answers what its start-up shows (Enter on each dialog).
    void openAnswering()
    {
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [this] {
            if (QWidget *m = modal()) {
                shownAtStart << textOf(m);
                press(Qt::Key_Return);
            }
        });
        answer.start();
        open();
        answer.stop();
    }
    QStringList shownAtStart;
    void lineFeed()
    {
        QWidget *w =
            modal() ? (modal()->focusWidget() ? modal()->focusWidget() : modal()) : QApplication::focusWidget();
        // As an X keyboard sends it: Ctrl pressed on its own first, then Ctrl+J.
        QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
        QApplication::sendEvent(w, &ctrl);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    // The screen active again (after a dialog) with the focus in the badge field.
    void badgeField()
    {
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 2000);
        form->EditCracha->setFocus();
    }
    void carriageReturn()
    {
        QWidget *w =
            modal() ? (modal()->focusWidget() ? modal()->focusWidget() : modal()) : QApplication::focusWidget();
        QTest::keyClick(w, Qt::Key_Return);
    }
};

} // namespace

// A reader missing or held when the screen opens is retried as one unplugged later (the lamp red),
// and once it opens, by itself or through "Configurar", its badges are handled; the lamp is green
// only while the port is open.
TEST_F(StationStates, ReaderAbsentOrHeldAtStartIsRetriedAndItsBadgesHandled)
{
    const QString link = dir.filePath(QStringLiteral("reader"));
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, link, {}});
    struct Case {
        const char *name;
        bool held;          // the device is there but another program holds it
        bool throughConfig; // comes back through "Configurar" (else by itself)
    };
    const Case cases[] = {
        {"absent, comes back by itself", false, false},
        {"absent, opened through Configurar", false, true},
        {"held, released", true, false},
        {"held, released and opened through Configurar", true, true},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(link);
        int holder = -1;
        if (c.held) {
            ASSERT_TRUE(QFile::link(reader.slave(), link));
            holder = ::open(QFile::encodeName(reader.slave()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        shownAtStart.clear();
        openAnswering();
        ASSERT_EQ(shownAtStart.size(), 1);
        EXPECT_TRUE(shownAtStart[0].contains(kPortaIndisponivel)) << shownAtStart[0].toStdString();
        EXPECT_FALSE(form->logic().ComPortLeitor().connected());
        EXPECT_TRUE(form->logic().ReconexaoLeitor().retrying());
        EXPECT_EQ(lamp(), QStringLiteral("red"));
        EXPECT_EQ(form->EditCracha->placeholderText(), QStringLiteral("Leitor desconectado. Reconectando..."));
        if (c.throughConfig) form->logic().ReconexaoLeitor().setInterval(600000);

        // The reader becomes available.
        if (c.held) {
            ::close(holder);
        } else {
            ASSERT_TRUE(QFile::link(reader.slave(), link));
        }
        std::vector<Step> steps;
        if (c.throughConfig) {
            steps.push_back({QStringLiteral("Configurar"), now(), [&] { form->B_Porta->click(); }});
            steps.push_back(
                {QStringLiteral("its dialog, OK"),
                 [&] { return modal() && modal()->windowTitle() == QLatin1String("Configurar Leitor Serial"); },
                 [&] { modal()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click(); }});
        }
        steps.push_back({QStringLiteral("reader open"),
                         [&] { return !modal() && form->logic().ComPortLeitor().connected(); },
                         [&] {
                             EXPECT_EQ(lamp(), QStringLiteral("green"));
                             EXPECT_FALSE(form->logic().ReconexaoLeitor().retrying());
                             EXPECT_TRUE(form->EditCracha->placeholderText().isEmpty());
                             sendSerial(lineBadge(n));
                         }});
        steps.push_back({QStringLiteral("its badge saved"), [&] { return classified(n) && !modal(); },
                         [&] { sendSerial(lineBadge(n + 1)); }});
        steps.push_back({QStringLiteral("and the next"), [&] { return classified(n + 1) && !modal(); }, {}});
        EXPECT_TRUE(run(steps, 20000));
        EXPECT_EQ(labelsBySequence()[n], 3);
        EXPECT_EQ(labelsBySequence()[n + 1], 3);
        n += 2;
        form->close();
        EXPECT_EQ(lamp(), QStringLiteral("grey"));
        form.reset();
    }
}

// The printer's FIFO removed while the station runs: a port failure, the labels pending and the
// usual message; no plain file takes its place. Restored, F7 prints them.
TEST_F(StationStates, RemovedPrinterTargetIsAFailureNotANewFile)
{
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(), [&] { sendSerial(lineBadge(1)); }},
        {QStringLiteral("first saved"), [&] { return classified(1) && !modal(); },
         [&] {
             printerOff();
             ASSERT_TRUE(QFile::remove(fifoPath()));
             sendSerial(lineBadge(2));
         }},
        {QStringLiteral("the failure told"), showing(kPendentes),
         [&] {
             EXPECT_TRUE(textOf(modal()).contains(QStringLiteral("Problemas ao abrir a porta LPT1 da impressora !")))
                 << textOf(modal()).toStdString();
             press(Qt::Key_Return);
         }},
        {QStringLiteral("answered"), noDialog(), {}},
    }));
    EXPECT_TRUE(classified(2));
    EXPECT_FALSE(QFileInfo::exists(fifoPath())) << "the station created its printer target";
    EXPECT_EQ(form->logic().etiquetasPendentes(), 1);
    // The printer back: F7 prints what was owed.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoPath()).constData(), 0600), 0);
    printerOn();
    QTest::keyClick(form->EditCracha, Qt::Key_F7);
    EXPECT_EQ(form->logic().etiquetasPendentes(), 0);
    EXPECT_EQ(labelsBySequence()[2], 3);
}

// After a restart "Última Etiqueta" prints the last carcass's own side, and the panel shows it.
TEST_F(StationStates, RestartKeepsTheLastCarcassAndItsSide)
{
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(), [&] { sendSerial(lineBadge(1)); }},
        {QStringLiteral("saved"), [&] { return classified(1) && !modal(); }, {}},
    }));
    ASSERT_EQ(labelsBySide()[QStringLiteral("1A")], 3);
    form->close();
    form.reset();
    out.clear();

    open(); // a new screen, as after the program was started again
    EXPECT_EQ(form->logic().vBanda, QStringLiteral("A"));
    EXPECT_TRUE(form->logic().ultimaCarcaca().valid);
    EXPECT_EQ(form->logic().ultimaCarcaca().badge, lineBadge(1));
    EXPECT_EQ(form->logic().ultimaCarcaca().labels, 3);
    form->b_UltimaEtiqueta->click();
    const auto printed = labelsBySide();
    EXPECT_EQ(printed.count(QStringLiteral("1B")), 0u) << "a label of the other side";
    EXPECT_EQ(printed.count(QStringLiteral("1A")) ? printed.at(QStringLiteral("1A")) : 0, 3);
}

// A keyboard-wedge scanner ending its codes with CR, LF or CR LF: each code does its work once and
// the LF after a CR ends nothing more.
TEST_F(StationStates, ScannerEndingsCrLfAndCrLf)
{
    readerType(QStringLiteral("U"));
    store.exec(
        QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET UTILIZA_APONTAMENTO_OCORRENCIA = 1 WHERE CODIGO_EMPRESA = 1"));
    open();
    ASSERT_TRUE(form->pnlOcorrenciasQualidades->isVisible());
    enum class Fim { Cr, Lf, CrLf };
    const std::pair<const char *, Fim> endings[] = {{"CR", Fim::Cr}, {"LF", Fim::Lf}, {"CR LF", Fim::CrLf}};
    auto end = [&](Fim f) {
        if (f != Fim::Lf) carriageReturn();
        if (f != Fim::Cr) {
            QTest::qWait(10);
            lineFeed();
        }
    };
    int n = 1;
    const QStringList codes = {QStringLiteral("HEMATOMA"), QStringLiteral("FRATURA"), QStringLiteral("CONTUSAO")};
    int occurrence = 0;
    for (const auto &[name, f] : endings) {
        SCOPED_TRACE(name);
        // An occurrence code: one row, no error.
        form->EditCracha->setFocus();
        const int rows = form->logic().cdsOcorrencias().recordCount();
        scan(QStringLiteral("XALT+F12-") + codes[occurrence++ % codes.size()], false);
        end(f);
        QTest::qWait(100);
        EXPECT_EQ(form->logic().cdsOcorrencias().recordCount(), rows + 1);
        EXPECT_EQ(modal(), nullptr) << textOf(modal()).toStdString();
        // A command: XF4 toggles automatic printing once (twice, so it ends on).
        for (int k = 0; k < 2; ++k) {
            form->EditCracha->setFocus();
            const bool before = form->CheckBoxEtiqueta->isChecked();
            scan(QStringLiteral("XF4"), false);
            end(f);
            QTest::qWait(100);
            EXPECT_NE(form->CheckBoxEtiqueta->isChecked(), before);
        }
        // A badge: saved once, nothing refused, no message.
        form->EditCracha->setFocus();
        scan(lineBadge(n), false);
        end(f);
        EXPECT_TRUE(QTest::qWaitFor([&] { return classified(n); }, 5000));
        QTest::qWait(200);
        EXPECT_EQ(modal(), nullptr) << textOf(modal()).toStdString();
        ++n;
    }
    EXPECT_TRUE(events(QLatin1String(journal_kind::Refused)).empty());
    EXPECT_EQ(labelsBySequence().size(), 3u);
}

// An Enter on an empty badge field: the message where the screen shows it, but no refused badge in
// the journal or the report.
TEST_F(StationStates, EnterOnAnEmptyFieldRefusesNoBadge)
{
    readerType(QStringLiteral("U"));
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(),
         [&] {
             form->EditCracha->setFocus();
             carriageReturn();
         }},
        {QStringLiteral("the message"), showing(QStringLiteral("Crachá inexistente")), [&] { press(Qt::Key_Return); }},
        {QStringLiteral("closed"), noDialog(), {}},
    }));
    EXPECT_TRUE(events(QLatin1String(journal_kind::Refused)).empty());
    const ShiftReport r = buildShiftReport(store.db(), demoDay(), QString::fromLocal8Bit(qgetenv("CF_MODULE_DATA")));
    EXPECT_TRUE(r.table(QStringLiteral("recusados"))->rows.empty());
}

// Closing with labels pending asks first; a scan during the question is no answer.
TEST_F(StationStates, ClosingWithLabelsPendingAsks)
{
    readerType(QStringLiteral("U"));
    open();
    QPointer<TF_ClassificacaoFinalPesagem> screen(form.get());
    int questions = 0;
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(),
         [&] {
             printerOff();
             form->EditCracha->setFocus();
             scan(lineBadge(1));
         }},
        {QStringLiteral("label failure"), showing(kPendentes), [&] { press(Qt::Key_Return); }},
        {QStringLiteral("answered"), noDialog(),
         [&] {
             EXPECT_EQ(form->logic().etiquetasPendentes(), 1);
             badgeField();
             scan(QStringLiteral("XALTS"));
         }},
        {QStringLiteral("the question"), showing(QStringLiteral("Etiquetas pendentes: 1")),
         [&] {
             ++questions;
             scan(QStringLiteral("XALTS")); // a scan, not an answer
             EXPECT_TRUE(showing(QStringLiteral("Etiquetas pendentes: 1"))()) << "the scan answered the question";
             clickNo();
         }},
        {QStringLiteral("the scanned XALTS asks again"), showing(QStringLiteral("Etiquetas pendentes: 1")),
         [&] {
             ++questions;
             EXPECT_TRUE(form->isVisible());
             clickYes();
         }},
        {QStringLiteral("closed"), [&] { return !form->isVisible(); }, {}},
    }));
    EXPECT_EQ(questions, 2);
}

// A badge that cannot be read says why: one made for another slaughter date names that date and the
// keys that change the screen's; keys typed on a station that reads a serial reader say how badges
// arrive there.
TEST_F(StationStates, ABadgeThatCannotBeReadSaysWhy)
{
    readerType(QStringLiteral("U"));
    open();
    const QString ontem = QStringLiteral("0001%1A").arg(demoDay().addDays(-1).toString(QStringLiteral("yyyyMMdd")));
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(),
         [&] {
             form->EditCracha->setFocus();
             scan(ontem);
         }},
        {QStringLiteral("another day"), showing(QStringLiteral("Ctrl+Shift+D")),
         [&] {
             const QString t = textOf(modal());
             EXPECT_TRUE(t.startsWith(QStringLiteral("Crachá inexistente ou Já foi Lido ! "))) << t.toStdString();
             EXPECT_TRUE(t.contains(demoDay().addDays(-1).toString(QStringLiteral("dd/MM/yyyy")))) << t.toStdString();
             press(Qt::Key_Return);
         }},
        {QStringLiteral("closed"), noDialog(), {}},
    }));
    form.reset();

    readerType(QStringLiteral("S"));
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(),
         [&] {
             form->EditCracha->setFocus();
             scan(lineBadge(1));
         }},
        {QStringLiteral("typed on a reader station"), showing(QStringLiteral("leitor serial")),
         [&] {
             EXPECT_TRUE(textOf(modal()).contains(QStringLiteral("<F2> Manual"))) << textOf(modal()).toStdString();
             press(Qt::Key_Return);
         }},
        {QStringLiteral("closed"), noDialog(), {}},
    }));
    EXPECT_FALSE(classified(1));
}

// Closing with a carcass waiting for F9 asks, as closing with labels pending does: No keeps the screen
// and the carcass, Yes closes and records it dropped.
TEST_F(StationStates, ClosingWithACarcassWaitingForF9Asks)
{
    readerType(QStringLiteral("U"));
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(),
         [&] {
             form->CheckBoxEtiqueta->setChecked(false);
             form->EditCracha->setFocus();
             scan(lineBadge(1));
         }},
        {QStringLiteral("waiting for F9"), [&] { return form->logic().aguardaGravacao(); },
         [&] { form->B_Sair->click(); }},
        {QStringLiteral("the question"), showing(QStringLiteral("aguarda F9")), [&] { clickNo(); }},
        {QStringLiteral("kept"), noDialog(),
         [&] {
             EXPECT_TRUE(form->isVisible());
             EXPECT_TRUE(form->logic().aguardaGravacao());
             form->B_Sair->click();
         }},
        {QStringLiteral("asked again"), showing(QStringLiteral("aguarda F9")), [&] { clickYes(); }},
        {QStringLiteral("closed"), [&] { return !form->isVisible(); }, {}},
    }));
    EXPECT_FALSE(classified(1));
    const auto dropped = events(QLatin1String(journal_kind::Discarded));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(dropped[0].detail.contains(QStringLiteral("tela fechada"))) << dropped[0].detail.toStdString();
}

// The classified list follows a change of the slaughter date, and its side and labels cells stay
// through a refused badge.
TEST_F(StationStates, ClassifiedListFollowsTheSlaughterDate)
{
    readerType(QStringLiteral("U"));
    // A carcass classified on the 15th.
    store.exec(QStringLiteral(
        "UPDATE TORVA_PEC.REGISTRO_ABATE SET DATA_ABATE = '2024-09-15 00:00:00' WHERE ID_REGISTRO_ABATE = 5"));
    open();
    auto cell = [&](int row, int column) { return form->DBGrid1->model()->index(row, column).data().toString(); };
    auto changeDate = [&](const QString &date) -> std::vector<Step> {
        return {
            {QStringLiteral("Ctrl+Shift+D"), noDialog(),
             [&] { QTest::keyClick(form->EditCracha, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier); }},
            {QStringLiteral("date asked"), [&] { return qobject_cast<QInputDialog *>(modal()) != nullptr; },
             [this, date] {
                 auto *d = qobject_cast<QInputDialog *>(modal());
                 d->setTextValue(date);
                 d->accept();
             }},
            {QStringLiteral("date answered"), noDialog(), {}},
        };
    };
    std::vector<Step> steps = {
        {QStringLiteral("idle"), noDialog(),
         [&] {
             badgeField();
             scan(lineBadge(1));
         }},
        {QStringLiteral("1 saved"), [&] { return classified(1) && !modal(); },
         [&] {
             badgeField();
             scan(lineBadge(2));
         }},
        {QStringLiteral("2 saved"), [&] { return classified(2) && !modal(); }, {}},
    };
    for (Step &s : changeDate(QStringLiteral("15/09/2024"))) steps.push_back(s);
    steps.push_back({QStringLiteral("the 15th's carcass"), [&] { return form->DBGrid1->model()->rowCount() == 0; },
                     [&] {
                         badgeField();
                         scan(lineBadge(5));
                     }});
    steps.push_back({QStringLiteral("out of order on the 15th"), showing(QStringLiteral("Deseja realmente continuar")),
                     [&] { clickYes(); }});
    steps.push_back({QStringLiteral("saved on the 15th"), [&] { return classified(5) && !modal(); },
                     [&] { EXPECT_EQ(form->DBGrid1->model()->rowCount(), 1); }});
    for (Step &s : changeDate(QStringLiteral("16/09/2024"))) steps.push_back(s);
    steps.push_back({QStringLiteral("the 16th again"), [&] { return form->DBGrid1->model()->rowCount() == 2; },
                     [&] {
                         badgeField();
                         scan(QStringLiteral("999920240916A")); // refused
                     }});
    steps.push_back(
        {QStringLiteral("refused"), showing(QStringLiteral("Crachá inexistente")), [&] { press(Qt::Key_Return); }});
    steps.push_back({QStringLiteral("closed"), noDialog(), {}});
    EXPECT_TRUE(run(steps));
    ASSERT_EQ(form->DBGrid1->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cell(row, ClassifiedListModel::ColumnSide), row == 0 ? QStringLiteral("B") : QStringLiteral("A"));
        EXPECT_EQ(cell(row, ClassifiedListModel::ColumnLabels), QStringLiteral("✓"));
    }
}

// "Última Etiqueta" and "Segunda Via" are shown and recorded: badge, side, labels and printer.
TEST_F(StationStates, ReprintsAreShownAndRecorded)
{
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(), [&] { sendSerial(lineBadge(1)); }},
        {QStringLiteral("saved"), [&] { return classified(1) && !modal(); }, [&] { form->b_UltimaEtiqueta->click(); }},
        {QStringLiteral("reprinted"), [&] { return labelsBySequence()[1] == 6; }, [&] { form->b_SegundaVia->click(); }},
        {QStringLiteral("second copy dialog"),
         [&] { return qobject_cast<TF_ClassificacaoFinalSegundaVia *>(modal()) != nullptr; },
         [&] {
             auto *d = qobject_cast<TF_ClassificacaoFinalSegundaVia *>(modal());
             d->EditCracha->setText(lineBadge(1));
             d->B_Imprime->click();
         }},
        {QStringLiteral("closed"), noDialog(), {}},
    }));
    EXPECT_EQ(labelsBySequence()[1], 12); // 3 + 3 (last label, side A) + 6 (second copy, both sides)
    const auto reprints = events(QLatin1String(journal_kind::Reprinted));
    ASSERT_EQ(reprints.size(), 2u);
    EXPECT_EQ(reprints[0].badge, lineBadge(1));
    EXPECT_EQ(reprints[0].side, QStringLiteral("A"));
    EXPECT_EQ(reprints[0].sequence.toInt(), 1);
    EXPECT_EQ(reprints[0].detail, QStringLiteral("Última Etiqueta · 3 etiquetas · LPT1"));
    EXPECT_EQ(reprints[1].side, QStringLiteral("AB"));
    EXPECT_EQ(reprints[1].detail, QStringLiteral("Segunda Via · 6 etiquetas · LPT1"));
    // On screen, in the recent events.
    auto *lista = form->pnlEventos->findChild<QListWidget *>(QStringLiteral("lstEventos"));
    ASSERT_NE(lista, nullptr);
    EXPECT_TRUE(lista->item(0)->text().contains(QStringLiteral("reimpressa · Segunda Via · 6 etiquetas · LPT1")));
    EXPECT_TRUE(lista->item(1)->text().contains(QStringLiteral("reimpressa · Última Etiqueta · 3 etiquetas · LPT1")));
    // In the report.
    const ShiftReport r = buildShiftReport(store.db(), demoDay(), QString::fromLocal8Bit(qgetenv("CF_MODULE_DATA")));
    ASSERT_EQ(r.table(QStringLiteral("reimpressoes"))->rows.size(), 2u);
    EXPECT_EQ(r.table(QStringLiteral("reimpressoes"))->rows[0].value(2), lineBadge(1));
    // The station records the copy in its journal only: the host row keeps no second-copy mark.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE SEGUNDA_VIA IS NOT NULL")), 0);
}

// A carcass in hand keeps the date it was read for: Ctrl+Shift+D waits until it is saved (saved under
// another date its labels found nothing and stayed owed for good).
TEST_F(StationStates, NoDateChangeUnderACarcassInHand)
{
    readerType(QStringLiteral("U"));
    open();
    form->CheckBoxEtiqueta->setChecked(false); // saved with F9
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(),
         [&] {
             badgeField();
             scan(lineBadge(1));
         }},
        {QStringLiteral("in hand"), [&] { return form->logic().registroEmEdicao() && !modal(); },
         [&] { QTest::keyClick(form->EditCracha, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier); }},
        {QStringLiteral("told"), showing(QStringLiteral("está em mãos")), [&] { press(Qt::Key_Return); }},
        {QStringLiteral("F9"), noDialog(),
         [&] {
             EXPECT_EQ(form->logic().dataAbate(), demoDay());
             badgeField();
             QTest::keyClick(form->EditCracha, Qt::Key_F9);
         }},
        {QStringLiteral("saved"), [&] { return classified(1) && !modal(); }, {}},
    }));
    EXPECT_EQ(labelsBySequence()[1], 3);
    EXPECT_EQ(form->logic().etiquetasPendentes(), 0);
}
