// Badges, scans and keys that arrive while the station's real dialogs are open, with the focus
// anywhere on the screen, between reading a badge and saving it, and commands cut short.

#include "labels/reprint_dialog.h"
#include "line_fixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QTableView>
#include <QToolButton>

using namespace cf;
using namespace cf::test;

namespace {

const QString kInexistente = QStringLiteral("Crachá inexistente ou Já foi Lido");
const QString kDesconhecido = QStringLiteral("9999202409160");

class StationInterleaving : public LineFixture {};

} // namespace

// A serial badge that arrives while a dialog is open is taken once the dialog closes, in order,
// and never while another carcass's dialog is on screen.
TEST_F(StationInterleaving, SerialBadgeDuringEachDialogIsTakenAfterIt)
{
    struct Case {
        const char *dialog;
        std::function<void()> openIt;          // from the event loop
        std::function<bool()> isOpen;
        std::function<void()> closeIt;
    };
    const Case cases[] = {
        {"message of an unknown badge", [&] { sendSerial(kDesconhecido); }, showing(kInexistente), [&] { press(Qt::Key_Return); }},
        {"question of an out-of-order badge", [&] { sendSerial(lineBadge(3)); }, showing(QStringLiteral("anterior a 3")),
         [&] { clickNo(); }},
        {"login of manual mode", [&] { form->CheckBoxManual->setChecked(true); },
         [&] { return modal() && modal()->objectName() == QLatin1String("F_VerificaSenha"); }, [&] { press(Qt::Key_Escape); }},
    };
    int badge = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog);
        open();
        const int held = badge++;
        EXPECT_TRUE(run({
            {QStringLiteral("screen idle"), noDialog(), c.openIt},
            {QStringLiteral("dialog open"), c.isOpen, [&] { sendSerial(lineBadge(held)); }},
            // The badge waits: nothing is saved and the dialog on screen is still the same one.
            {QStringLiteral("badge waits"), [&] { QTest::qWait(300); return true; }, [&] {
                 EXPECT_FALSE(classified(held));
                 EXPECT_TRUE(c.isOpen());
                 c.closeIt();
             }},
            {QStringLiteral("badge taken after the dialog"), [&] { return classified(held); }, {}},
        }));
        EXPECT_EQ(labelsBySequence()[held], 3); // one side, three parts
        EXPECT_EQ(form->logic().vCracha.left(13), lineBadge(held));
        form->close();
        form.reset();
    }
}

// Badges queued behind a question are taken one by one in arrival order, each with its own question.
TEST_F(StationInterleaving, BadgesQueuedBehindAQuestionKeepTheirOrder)
{
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(), [&] { sendSerial(lineBadge(3)); }},
        {QStringLiteral("question about 3"), showing(QStringLiteral("anterior a 3")), [&] {
             sendSerial(lineBadge(1));
             sendSerial(lineBadge(2));
         }},
        {QStringLiteral("both waiting"), [&] { return form->logic().filaEntrada().size() == 2; }, [&] { clickYes(); }},
        // 3 is saved first; then 1 asks about the later sequence 3 already printed.
        {QStringLiteral("question about 1"), showing(QStringLiteral("Existe a sequência 3 posterior")), [&] {
             EXPECT_TRUE(classified(3));
             EXPECT_FALSE(classified(1));
             EXPECT_EQ(form->DBText3->text(), QStringLiteral("1"));
             press(Qt::Key_Return); // a person's Enter answers Yes
         }},
        {QStringLiteral("question about 2"), [&] { return showing(QStringLiteral("posterior"))() && form->DBText3->text() == QLatin1String("2"); }, [&] {
             EXPECT_EQ(form->DBText3->text(), QStringLiteral("2"));
             press(Qt::Key_Escape); // No
         }},
        {QStringLiteral("all handled"), [&] { return !modal() && form->logic().filaEntrada().empty() && classified(1); }, {}},
    }));
    EXPECT_FALSE(classified(2));
    EXPECT_EQ(weighingOf(3), 10001);
    EXPECT_EQ(weighingOf(1), 10002);
    const auto labels = labelsBySequence();
    EXPECT_EQ(labels.count(2), 0u);
    EXPECT_EQ(labels.at(3), 3);
    EXPECT_EQ(labels.at(1), 3);
}

// A serial badge is always taken: the badge field gets the focus back from any control.
TEST_F(StationInterleaving, SerialBadgeIsTakenWhateverHasTheFocus)
{
    auto &f = open();
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET UTILIZA_APONTAMENTO_OCORRENCIA = 1 WHERE CODIGO_EMPRESA = 1"));
    f.close();
    open();
    ASSERT_TRUE(form->pnlOcorrenciasQualidades->isVisible());
    struct Case {
        const char *control;
        std::function<void()> focus;
    };
    const Case cases[] = {
        {"side list after XF12-B", [&] { scan(QStringLiteral("XF12-B")); }},
        {"occurrence list", [&] { form->cmbOcorrencia->setFocus(); }},
        {"classified grid", [&] { form->DBGrid1->setFocus(); }},
        {"occurrence grid", [&] { form->gridOcorrenciaQualidade->setFocus(); }},
        {"automatic printing box", [&] { form->CheckBoxEtiqueta->setFocus(); }},
        {"printer list", [&] { form->cmbPorta1->setFocus(); }},
        {"nothing (window without focus)", [&] { if (QWidget *w = QApplication::focusWidget()) w->clearFocus(); }},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        const int id = n++;
        EXPECT_TRUE(run({
            {QStringLiteral("idle"), noDialog(), c.focus},
            {QStringLiteral("focus moved"), [&] { return QApplication::focusWidget() != form->EditCracha; }, [&] { sendSerial(lineBadge(id)); }},
            {QStringLiteral("saved"), [&] { return classified(id) && form->logic().filaEntrada().empty(); }, {}},
        }));
        EXPECT_EQ(QApplication::focusWidget(), form->EditCracha);
        EXPECT_EQ(modal(), nullptr);
    }
    EXPECT_EQ(int(labelsBySequence().size()), n - 1);
}

// A keyboard-wedge scan typed at scanner pace while a question is open is not an answer: it is
// kept and taken after the question, which a person's Enter, click or Esc still answers.
TEST_F(StationInterleaving, WedgeScanDuringAQuestionIsKeptNotAnAnswer)
{
    readerType(QStringLiteral("U"));
    struct Case {
        const char *answer;
        std::function<void()> answerIt;
        bool accepted;
    };
    const Case cases[] = {
        {"Enter", [&] { press(Qt::Key_Return); }, true},
        {"click on Yes", [&] { clickYes(); }, true},
        {"Esc", [&] { press(Qt::Key_Escape); }, false},
    };
    int first = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        open();
        const int outOfOrder = first, next = first + 2; // out of order whatever the answer
        first += 10;
        store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 0 WHERE CODIGO_EMPRESA = 1 AND CLASSIFICADO = 0"));
        EXPECT_TRUE(run({
            {QStringLiteral("idle"), noDialog(), [&] { scan(lineBadge(outOfOrder)); }},
            {QStringLiteral("question"), showing(QStringLiteral("anterior a %1").arg(outOfOrder)), [&] {
                 // The question names what Yes does to the pairing.
                 EXPECT_TRUE(textOf(modal()).contains(QStringLiteral("Sim: a carcaça recebe a pesagem livre mais antiga do lote L-0100.")));
                 scan(lineBadge(next)); // the next carcass is scanned while the question waits
                 scan(QStringLiteral("XF4"));
             }},
            // Both scans are kept, in order, and the question is still the one about the first carcass.
            {QStringLiteral("scans kept"), [&] { return form->logic().filaEntrada().size() == 2; }, [&] {
                 EXPECT_EQ(form->logic().filaEntrada().front().text, lineBadge(next));
                 EXPECT_EQ(form->logic().filaEntrada().back().text, QStringLiteral("XF4"));
                 EXPECT_TRUE(showing(QStringLiteral("anterior a %1").arg(outOfOrder))());
                 EXPECT_FALSE(classified(outOfOrder));
                 c.answerIt();
             }},
            // The kept badge comes next: its own question (out of order too), answered No.
            {QStringLiteral("question about the scanned badge"), showing(QStringLiteral("%1").arg(next)), [&] { clickNo(); }},
            {QStringLiteral("queue empty"), [&] { return !modal() && form->logic().filaEntrada().empty(); }, {}},
        }));
        EXPECT_EQ(classified(outOfOrder), c.accepted);
        EXPECT_FALSE(classified(next));
        // The scanned command ran after the badge: automatic printing switched off.
        EXPECT_FALSE(form->CheckBoxEtiqueta->isChecked());
        form->close();
        form.reset();
    }
}

// Between reading a badge and saving it, a mode switch empties the badge field: the save and its
// labels still belong to the badge read.
TEST_F(StationInterleaving, ModeSwitchBetweenReadingAndSavingKeepsTheBadge)
{
    readerType(QStringLiteral("U"));
    struct Case {
        const char *between;
        std::function<void()> act;
        bool login;
    };
    const Case cases[] = {
        {"XF4 scanned", [&] { scan(QStringLiteral("XF4")); }, false},
        {"automatic printing clicked", [&] { form->CheckBoxEtiqueta->click(); }, false},
        {"XF2 scanned, login cancelled", [&] { scan(QStringLiteral("XF2")); }, true},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.between);
        open();
        form->CheckBoxEtiqueta->setChecked(false);
        const int n = id++;
        EXPECT_TRUE(run({
            {QStringLiteral("idle"), noDialog(), [&] { scan(lineBadge(n)); }},
            {QStringLiteral("badge read"), [&] { return form->logic().registroEmEdicao(); }, c.act},
            {QStringLiteral("field emptied"), [&] {
                 if (c.login) return modal() && modal()->objectName() == QLatin1String("F_VerificaSenha");
                 return form->EditCracha->text().isEmpty();
             }, [&] { press(Qt::Key_Escape); }},
            {QStringLiteral("back to idle"), noDialog(), [&] { QTest::keyClick(form->EditCracha, Qt::Key_F9); }},
            {QStringLiteral("saved"), [&] { return classified(n) && !modal(); }, {}},
        }));
        EXPECT_EQ(form->logic().vCracha, lineBadge(n) + QStringLiteral("/%1").arg(n));
        EXPECT_EQ(labelsBySequence()[n], 3);
        form->close();
        form.reset();
    }
}

// A label job that prints nothing for a saved carcass is a failure the operator sees.
TEST_F(StationInterleaving, SaveWithoutAnyLabelIsReported)
{
    store.exec(QStringLiteral("UPDATE TORVA_VEN.LAYOUT_EXP SET SQL = REPLACE(SQL, 'ORDER BY', 'AND 1 = 0 ORDER BY') WHERE ID_LAYOUT_EXP = 1"));
    open();
    QString told;
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(), [&] { sendSerial(lineBadge(1)); }},
        {QStringLiteral("failure shown"), showing(QStringLiteral("Nenhuma etiqueta foi impressa")), [&] {
             told = textOf(modal());
             press(Qt::Key_Return);
         }},
        {QStringLiteral("closed"), noDialog(), {}},
    }));
    EXPECT_TRUE(classified(1));
    // The failure, then what became of the labels (they stay pending).
    EXPECT_TRUE(told.startsWith(QStringLiteral("Nenhuma etiqueta foi impressa para o crachá %1/1! Verifique o layout e a impressora.").arg(lineBadge(1))))
        << told.toStdString();
    EXPECT_TRUE(labelsBySequence().empty());
}

// While the second-copy dialog is open, serial badges are carcasses arriving: they never fill its field,
// they wait (listed on screen) and are classified after it, each once.
TEST_F(StationInterleaving, SecondCopyLeavesSerialBadgesWaiting)
{
    open();
    EXPECT_TRUE(run({
        {QStringLiteral("idle"), noDialog(), [&] { sendSerial(lineBadge(1)); }},
        {QStringLiteral("first saved"), [&] { return classified(1) && !modal(); }, [&] {
             out.clear();
             form->b_SegundaVia->click();
         }},
        {QStringLiteral("second copy open"), [&] { return modalOf<TF_ClassificacaoFinalSegundaVia>() != nullptr; },
         [&] {
             sendSerial(lineBadge(2));
             sendSerial(lineBadge(3));
         }},
        {QStringLiteral("badges waiting, listed"), [&] { return form->logic().filaEntrada().size() == 2; }, [&] {
             auto *d = modalOf<TF_ClassificacaoFinalSegundaVia>();
             ASSERT_NE(d, nullptr);
             EXPECT_TRUE(d->EditCracha->text().isEmpty());
             EXPECT_EQ(form->logic().estadoLinha().waiting, (QStringList{lineBadge(2), lineBadge(3)}));
             EXPECT_FALSE(classified(2));
             d->B_Sair->click();
         }},
        {QStringLiteral("both classified after the dialog"),
         [&] { return !modal() && classified(2) && classified(3) && form->logic().filaEntrada().empty(); }, {}},
    }));
    const auto labels = labelsBySequence();
    EXPECT_EQ(labels.count(1), 0u); // no copy was asked for
    EXPECT_EQ(labels.at(2), 3);
    EXPECT_EQ(labels.at(3), 3);
}

// A scanned command that loses its Enter expires after the keyboard-reader window; a line feed
// ends a badge or a command as a carriage return does.
TEST_F(StationInterleaving, UnfinishedCommandExpiresAndLineFeedEnds)
{
    readerType(QStringLiteral("U"));
    auto lineFeed = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    };
    open();
    ASSERT_TRUE(form->CheckBoxEtiqueta->isChecked());
    EXPECT_TRUE(run({
        // XF12-B without its end, then XF4 after a pause longer than the window: XF4 runs alone.
        {QStringLiteral("idle"), noDialog(), [&] { scan(QStringLiteral("XF12-B"), false); }},
        {QStringLiteral("pause"), [&] { QTest::qWait(800); return true; }, [&] { scan(QStringLiteral("XF4")); }},
        {QStringLiteral("XF4 ran"), [&] { return !form->CheckBoxEtiqueta->isChecked(); }, [&] {
             scan(QStringLiteral("XF4"), false);
             lineFeed();
         }},
        {QStringLiteral("XF4 ended by LF ran"), [&] { return form->CheckBoxEtiqueta->isChecked(); }, [&] {
             form->EditCracha->setFocus();
             scan(lineBadge(1), false);
             lineFeed();
         }},
        {QStringLiteral("badge ended by LF saved"), [&] { return classified(1) && !modal(); }, {}},
    }));
    EXPECT_TRUE(form->logic().vCodigoBarraUSB.vazio());
}

// "Última Etiqueta" prints only a carcass classified on the slaughter date, and says so when there is none.
TEST_F(StationInterleaving, LastLabelOnlyForAClassifiedCarcass)
{
    const QString nenhuma = QStringLiteral("Nenhuma carcaça classificada em 16/09/2024 para imprimir a última etiqueta! ");
    struct Case {
        const char *situation;
        std::function<void()> setUp;            // before the screen opens
        std::function<void(std::vector<Step> &)> before; // steps before the last-label command
        std::function<void()> command;                   // the last-label command
    };
    const Case cases[] = {
        {"after a save that found no weighing",
         [&] { store.exec(QStringLiteral("DELETE FROM TORVA_PEC.CARCACA_PESAGEM WHERE ID_LOTE_ABATE = 100")); },
         [&](std::vector<Step> &s) {
             s.push_back({QStringLiteral("idle"), noDialog(), [&] { sendSerial(lineBadge(1)); }});
             s.push_back({QStringLiteral("no weighing"), showing(QStringLiteral("Não existe pesagem")), [&] { press(Qt::Key_Return); }});
         },
         // the operator clicks the button
         [&] { form->b_UltimaEtiqueta->click(); }},
        {"start-up when the last sequence is shared with another company's unclassified record",
         [&] {
             store.exec(QStringLiteral("UPDATE TORVA.CONFIG_TORVA SET TIPO_SEQUENCIA_ABATE = 'G'"));
             store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 1, IMPRIMIU = 1, ID_CARCACA_PESAGEM = 20005 "
                                       "WHERE ID_REGISTRO_ABATE = 1005"));
         },
         [](std::vector<Step> &) {},
         [&] { scan(QStringLiteral("XALTU")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.situation);
        c.setUp();
        open();
        std::vector<Step> steps;
        c.before(steps);
        steps.push_back({QStringLiteral("idle"), noDialog(), c.command});
        steps.push_back({QStringLiteral("told"), showing(QStringLiteral("Nenhuma carcaça")), [&] {
                             EXPECT_EQ(textOf(modal()), nenhuma);
                             press(Qt::Key_Return);
                         }});
        steps.push_back({QStringLiteral("closed"), noDialog(), {}});
        EXPECT_TRUE(run(steps));
        EXPECT_TRUE(labelsBySequence().empty());
        form->close();
        form.reset();
    }
}
