// Station label printing, reprints and the keyboard and scanner commands, end to end on the
// embedded store; label printer ports are files.

#include "station_fixture.h"

#include "support/modal.h"

#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QToolButton>

#include "labels/reprint_dialog.h"

using namespace cf;
using namespace cf::test;

namespace {

// Drives the screen through typed badges, scanned commands and button clicks, then checks three
// things: the row in the store, the text that reached the port files and the dialogs shown.
// Settings go into the store before open(), because the printer configuration is already filled
// when it returns. printed() gives what a port received since it was last read, so a test can
// check a save and then a reprint on the same port.
class StationPrinting : public StationFixture {
protected:
    // Layout 2 is written after the base set-up, so it holds for a test unless that test writes
    // another one before calling open().
    void SetUp() override
    {
        StationFixture::SetUp();
        // The text layout: two lines per part, every copy in one job.
        parametros(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO = 2"));
    }
    // The text is pasted into the SET clause as it stands, so one call can assign several columns
    // separated by commas, and a string value would have to bring its own quotes.
    void parametros(const QString &set) { store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET %1 WHERE CODIGO_EMPRESA = 1").arg(set)); }
    // The second port is kept in a different table from the label settings. The simultaneous flag
    // alone does not give a second printer: this port must be filled in as well.
    void segundaPorta(const QString &porta)
    {
        store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_2 = '%1' WHERE ID_PARAMETRO_BALANCA = 1").arg(porta));
    }
    // Labels of each part in a port's output: "T" hindquarter, "P" plate, "D" forequarter, per label.
    QString parts(const QByteArray &out)
    {
        QString s;
        for (const QByteArray &line : out.split('\n')) {
            // One line adds at most one letter, and a line naming no part adds none. The result
            // therefore shows both the count and the order of the labels: two copies of the full
            // set read "TPDTPD", not "TTPPDD".
            if (line.contains("TRASEIRO")) s += u'T';
            else if (line.contains("PONTA DE AGULHA")) s += u'P';
            else if (line.contains("DIANTEIRO")) s += u'D';
        }
        return s;
    }
    // Types a command as the scanner would, at whatever has the focus, or at the form when nothing
    // has it. The focus is looked up again for Return because the typed characters may have moved
    // it.
    void scan(const QString &code)
    {
        QWidget *w = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClicks(w, code);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Return);
    }
    // A null flag reads as 0, the same as a carcass not classified.
    int classificado(int id) { return registro(id, QStringLiteral("CLASSIFICADO")).toInt(); }
};

} // namespace

TEST_F(StationPrinting, SavePrintsEveryPartWithTheCopiesAndTheLastLabelOnce)
{
    parametros(QStringLiteral("QUANTIDADE_ETIQUETAS = 3"));
    markPrintedUpTo(6);
    auto &f = open();
    ASSERT_NE(logic().impressaoEtq(), nullptr);
    // Part numbers are 1 hindquarter, 2 plate and 3 forequarter. With a single printer the first
    // configuration holds them all.
    EXPECT_EQ(logic().impressaoEtq()->Config[0].Pecas, QStringLiteral("1,2,3"));
    EXPECT_EQ(logic().impressaoEtq()->QtdeEtiqueta, 3);
    typeBadge(badge(7, u'A'));
    EXPECT_EQ(classificado(7), 1);
    const QByteArray out = printed(QStringLiteral("LPT1"));
    // Three copies come out as three full sets, one after the other, not as three labels of one
    // part followed by three of the next.
    EXPECT_EQ(parts(out), QStringLiteral("TPDTPDTPD"));
    EXPECT_TRUE(out.contains("SEQ: 0007")) << out.toStdString();
    EXPECT_TRUE(printed(QStringLiteral("LPT2")).isEmpty());

    // The reprint ignores the quantity of 3 and gives a single set. The first output was already
    // read above, so only the reprint is seen here.
    f.b_UltimaEtiqueta->click();
    EXPECT_EQ(parts(printed(QStringLiteral("LPT1"))), QStringLiteral("TPD"));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
}

TEST_F(StationPrinting, TwoPrintersShareThePartsAsTheFlagsSay)
{
    parametros(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS = 1, IMPRIMIR_P1_TRASEIRO = 1, IMPRIMIR_P1_PONTA_AGULHA = 0, "
                              "IMPRIMIR_P1_DIANTEIRO = 1, IMPRIMIR_P2_TRASEIRO = 0, IMPRIMIR_P2_PONTA_AGULHA = 1, IMPRIMIR_P2_DIANTEIRO = 0"));
    segundaPorta(QStringLiteral("LPT2"));
    markPrintedUpTo(6);
    auto &f = open();
    TImprimeEtqClass &etq = *logic().impressaoEtq();
    EXPECT_TRUE(etq.ImpressaoSimultanea);
    // The P1 flags 1, 0, 1 become the list "1,3" and the P2 flags 0, 1, 0 become "2", so between
    // them the printers cover the three parts without repeating one.
    EXPECT_EQ(etq.Config[0].Pecas, QStringLiteral("1,3"));
    EXPECT_EQ(etq.Config[1].Pecas, QStringLiteral("2"));
    // A port change and back gives the same lists.
    f.cmbPorta1->setCurrentText(QStringLiteral("LPT3"));
    EXPECT_EQ(etq.Config[0].Porta, QStringLiteral("LPT3"));
    f.cmbPorta1->setCurrentText(QStringLiteral("LPT1"));
    EXPECT_EQ(etq.Config[0].Pecas, QStringLiteral("1,3"));
    EXPECT_EQ(etq.Config[1].Pecas, QStringLiteral("2"));

    // One save feeds both ports, and each gets only the parts on its own list.
    typeBadge(badge(7, u'A'));
    EXPECT_EQ(parts(printed(QStringLiteral("LPT1"))), QStringLiteral("TD"));
    EXPECT_EQ(parts(printed(QStringLiteral("LPT2"))), QStringLiteral("P"));

    // "Última Etiqueta" asks for the port: cancelled prints nothing; one port prints only there.
    dialogs.printerAnswers = {std::nullopt, QStringLiteral("LPT2"), QString()};
    f.b_UltimaEtiqueta->click();
    EXPECT_TRUE(printed(QStringLiteral("LPT1")).isEmpty());
    EXPECT_TRUE(printed(QStringLiteral("LPT2")).isEmpty());
    f.b_UltimaEtiqueta->click();
    EXPECT_TRUE(printed(QStringLiteral("LPT1")).isEmpty());
    EXPECT_EQ(parts(printed(QStringLiteral("LPT2"))), QStringLiteral("P"));
    // The third answer prints on both ports, with the parts shared out as they were at the save.
    f.b_UltimaEtiqueta->click();
    EXPECT_EQ(parts(printed(QStringLiteral("LPT1"))), QStringLiteral("TD"));
    EXPECT_EQ(parts(printed(QStringLiteral("LPT2"))), QStringLiteral("P"));
    // The port was asked for once per click, three times in all, and the save did not ask for it.
    EXPECT_EQ(dialogs.texts(QStringLiteral("printer")), QStringList(3, QStringLiteral("LPT1,LPT2")));
}

// The flags leave only the hindquarter to printer 1. If they were obeyed with no second port, the
// plate and forequarter labels would come out nowhere, so the simultaneous mode stays off and the
// one printer takes all three parts.
TEST_F(StationPrinting, SimultaneousPrintingWithoutASecondPortUsesOnePrinter)
{
    parametros(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS = 1, IMPRIMIR_P1_TRASEIRO = 1, IMPRIMIR_P1_PONTA_AGULHA = 0, IMPRIMIR_P1_DIANTEIRO = 0"));
    auto &f = open();
    EXPECT_FALSE(logic().impressaoEtq()->ImpressaoSimultanea);
    EXPECT_EQ(logic().impressaoEtq()->Config[0].Pecas, QStringLiteral("1,2,3"));
    f.b_UltimaEtiqueta->click();
    EXPECT_TRUE(dialogs.texts(QStringLiteral("printer")).isEmpty());
}

TEST_F(StationPrinting, LastLabelRightAfterStartUpPrintsTheLastClassifiedCarcass)
{
    // The two carcasses are marked as classified directly in the store, so the screen has no save
    // of its own to remember when the reprint is asked for.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_CARCACA_PESAGEM = 10000 + ID_REGISTRO_ABATE, CLASSIFICADO = 1 "
                              "WHERE ID_REGISTRO_ABATE IN (1, 2)"));
    auto &f = open();
    // Opening the screen has already picked up the later of the two, carcass 2 with its side B
    // badge, before anything is typed.
    EXPECT_EQ(logic().vCracha, badge(2, u'B'));
    f.b_UltimaEtiqueta->click();
    const QByteArray out = printed(QStringLiteral("LPT1"));
    EXPECT_EQ(parts(out), QStringLiteral("TPD"));
    EXPECT_TRUE(out.contains("SEQ: 0002")) << out.toStdString();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
}

TEST_F(StationPrinting, MissingOrInactiveLayoutWarnsAndTheCarcassStaysSaved)
{
    // The cases run in this order on one store and their changes are not undone. The third one
    // only clears the active flag of layout 3 and relies on the second having selected that
    // layout. Both use layout 3, yet the warning shows "(0)" and then "()": the brackets follow
    // the flag, not the layout number.
    const struct {
        const char *name;
        QString setup;
        QString warning;
    } cases[] = {
        {"no layout", QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET LAYOUT_ETIQUETA_CLASSIFICACAO = NULL WHERE CODIGO_EMPRESA = 1"),
         QStringLiteral("É necessário informar o layout e quantidade de etiquetas\r a ser impressa no programa \"Parâmetros Compra de Gado\" !")},
        {"inactive", QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET LAYOUT_ETIQUETA_CLASSIFICACAO = 3 WHERE CODIGO_EMPRESA = 1"),
         QStringLiteral("O Layout (0) parametrizado nos Parâmetros de Compra Gado, encontrasse \"Inativo\", alterar o Layout no cadastro de "
                        "Parâmetros de Compra Gado!")},
        {"active flag null", QStringLiteral("UPDATE TORVA_VEN.LAYOUT_EXP SET ATIVO = NULL WHERE ID_LAYOUT_EXP = 3"),
         QStringLiteral("O Layout () parametrizado nos Parâmetros de Compra Gado, encontrasse \"Inativo\", alterar o Layout no cadastro de "
                        "Parâmetros de Compra Gado!")},
    };
    int n = 7;
    for (const auto &c : cases) {
        store.exec(c.setup);
        // n starts at 7 and grows by one per case, so no case types a carcass that an earlier one
        // has classified.
        markPrintedUpTo(n - 1);
        auto &f = open();
        // Dialogs raised while the screen was opening are dropped, so the count below covers the
        // save alone.
        dialogs.clear();
        // Odd numbers use side A and even ones side B: 7A, 8B, 9A.
        typeBadge(badge(n, n % 2 ? u'A' : u'B'));
        EXPECT_EQ(classificado(n), 1) << c.name;
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.name << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("warning")) << c.name;
        EXPECT_EQ(dialogs.shown[0].text, c.warning) << c.name;
        EXPECT_TRUE(printed(QStringLiteral("LPT1")).isEmpty()) << c.name;
        dialogs.clear();
        // The reprint meets the same layout problem and must give the same warning, again with
        // nothing sent to the port.
        f.b_UltimaEtiqueta->click();
        EXPECT_EQ(dialogs.texts(QStringLiteral("warning")), QStringList{c.warning}) << c.name;
        EXPECT_TRUE(printed(QStringLiteral("LPT1")).isEmpty()) << c.name;
        f.close();
        // The form is destroyed so that the next case opens a new one, which reads the settings
        // that case has just written.
        form.reset();
        ++n;
    }
}

// A layout whose data statement the server refuses (a table that is not there) is no lost connection:
// the operator reads the station's words for it, the carcass stays saved with its labels owed, and the
// driver's text goes to the error log only.
TEST_F(StationPrinting, ARefusedLabelStatementIsNotALostConnection)
{
    // There is no WHERE, so every layout gets the failing statement, whichever one is selected.
    // Saving the carcass does not depend on it.
    store.exec(QStringLiteral("UPDATE TORVA_VEN.LAYOUT_EXP SET SQL = 'SELECT X FROM TORVA_VEN.TABELA_AUSENTE'"));
    markPrintedUpTo(6);
    open();
    dialogs.clear();
    typeBadge(badge(7, u'A'));
    EXPECT_EQ(classificado(7), 1);
    const QString shown = dialogs.texts().join(u'|');
    EXPECT_TRUE(shown.contains(QStringLiteral("O banco de dados recusou a consulta das etiquetas"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("as etiquetas ficaram pendentes"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Sem conexão"))) << shown.toStdString();
    // The comparison ignores case because a server may fold the table name, as PostgreSQL does to
    // lower case.
    EXPECT_FALSE(shown.contains(QStringLiteral("TABELA_AUSENTE"), Qt::CaseInsensitive)) << shown.toStdString();
    EXPECT_EQ(logic().etiquetasPendentes(), 1);
    EXPECT_TRUE(printed(QStringLiteral("LPT1")).isEmpty());
}

TEST_F(StationPrinting, SecondCopyByBadgePrintsBothSidesOnTheChosenPort)
{
    markPrintedUpTo(6);
    auto &f = open();
    typeBadge(badge(7, u'A'));
    ASSERT_EQ(classificado(7), 1);
    // Reads away the labels of the save, so that the later read holds the second copy alone.
    printed(QStringLiteral("LPT1"));

    // Lower-case letters never reach the badge field of the dialog.
    whenModal([&](QWidget *w) {
        auto *dlg = qobject_cast<TF_ClassificacaoFinalSegundaVia *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->pnlPortas->isVisible());
        dlg->EditCracha->setFocus();
        QTest::keyClicks(dlg->EditCracha, badge(7, u'a'));
        // The badge is twelve digits and a side letter. The digits go in and the lower-case "a" is
        // refused, which leaves the first 12 characters.
        EXPECT_EQ(dlg->EditCracha->text(), badge(7, u'a').left(12));
        // The carcass was saved with its A badge and is asked for here by B; the full set of
        // sequence 7 still comes out.
        QTest::keyClicks(dlg->EditCracha, QStringLiteral("B"));
        dlg->B_Imprime->click();
    });
    // The dialog opens during this click, so the callback that fills it in must already be
    // registered.
    f.b_SegundaVia->click();
    const QByteArray out = printed(QStringLiteral("LPT1"));
    EXPECT_EQ(parts(out), QStringLiteral("TPD"));
    EXPECT_TRUE(out.contains("SEQ: 0007")) << out.toStdString();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
}

TEST_F(StationPrinting, ScannedOccurrenceCommands)
{
    markPrintedUpTo(6);
    auto &f = open();
    // With automatic printing off, the panel for quality occurrences is on screen, which the
    // commands below need.
    f.CheckBoxEtiqueta->setChecked(false);
    ASSERT_TRUE(f.pnlOcorrenciasQualidades->isVisible());
    f.EditCracha->setFocus();

    scan(QStringLiteral("XF12-B"));
    EXPECT_EQ(f.cmbBanda->currentText(), QStringLiteral("B"));
    EXPECT_EQ(logic().banda, QStringLiteral("B"));
    // The blanks around the code are trimmed, and the occurrence takes side B from the scan before
    // it.
    scan(QStringLiteral("XALT+F12-  CONTUSAO "));
    ASSERT_EQ(logic().ocorrencias().size(), 1u);
    EXPECT_EQ(logic().ocorrencias()[0].banda, QStringLiteral("B"));
    EXPECT_EQ(logic().ocorrencias()[0].codigo, QStringLiteral("CONTUSAO"));

    // Removal mode: on, on again (no change), off.
    scan(QStringLiteral("XF12-EX"));
    EXPECT_TRUE(logic().ModoExclusaoOcorrenciaAtivo);
    scan(QStringLiteral("XF12-EX"));
    EXPECT_TRUE(logic().ModoExclusaoOcorrenciaAtivo);
    scan(QStringLiteral("XF12-C-EX"));
    EXPECT_FALSE(logic().ModoExclusaoOcorrenciaAtivo);

    // A side not in the list picks A; a code not in the catalogue warns and adds nothing; an unknown code does nothing.
    scan(QStringLiteral("XF12-Q"));
    EXPECT_EQ(f.cmbBanda->currentText(), QStringLiteral("A"));
    dialogs.clear();
    scan(QStringLiteral("XALT+F12-NAOEXISTE"));
    EXPECT_EQ(dialogs.texts(QStringLiteral("warning")),
              QStringList{QStringLiteral("Atenção! Código Ocorrência não localizado. Por vafor verifique.")});
    // Still the one occurrence added earlier, so the unknown code left the list as it was.
    EXPECT_EQ(logic().ocorrencias().size(), 1u);
    dialogs.clear();
    scan(QStringLiteral("XQWERTY"));
    EXPECT_TRUE(dialogs.shown.empty());

    // XF3 puts the focus back in the badge field.
    scan(QStringLiteral("XF3"));
    EXPECT_EQ(QApplication::focusWidget(), f.EditCracha);
    EXPECT_TRUE(logic().vCodigoBarraUSB.vazio());
}

TEST_F(StationPrinting, ScanThatLosesItsEnterTakesTheNextCharacters)
{
    markPrintedUpTo(6);
    auto &f = open();
    f.CheckBoxManual->setEnabled(true);
    // The login answer is queued first because ticking the manual box asks for it at once.
    dialogs.loginAnswers = {QStringLiteral("OPERADOR")};
    f.CheckBoxManual->setChecked(true);
    ASSERT_TRUE(f.CheckBoxManual->isChecked());
    f.EditCracha->setFocus();
    // x typed in the badge field starts a command; the field never receives it.
    QTest::keyClicks(f.EditCracha, QStringLiteral("xf12-b"));
    EXPECT_TRUE(f.EditCracha->text().isEmpty());
    // The side command is still waiting for its Enter, so the badge's characters are added to it
    // and the badge's own Enter ends it. No badge is read, and carcass 7 stays unclassified.
    typeBadge(badge(7, u'A'));
    EXPECT_TRUE(f.EditCracha->text().isEmpty());
    EXPECT_EQ(classificado(7), 0);
    EXPECT_TRUE(logic().vCodigoBarraUSB.vazio());
    // The whole line ran as one side command: "B0" is no side, so A.
    EXPECT_EQ(f.cmbBanda->currentText(), QStringLiteral("A"));
}

TEST_F(StationPrinting, ScannedButtonCommandsAndKeys)
{
    markPrintedUpTo(6);
    auto &f = open();
    f.CheckBoxEtiqueta->setChecked(false);
    f.EditCracha->setFocus();
    scan(QStringLiteral("XF4"));
    EXPECT_TRUE(f.CheckBoxEtiqueta->isChecked());
    // The second scan switches printing off again, which the F9 steps below depend on: with it on,
    // typing the badge would save the carcass straight away.
    scan(QStringLiteral("XF4"));
    EXPECT_FALSE(f.CheckBoxEtiqueta->isChecked());

    // F9 saves the badge in the field.
    typeBadge(badge(7, u'A'));
    // Enter alone does not save while automatic printing is off.
    EXPECT_EQ(classificado(7), 0);
    f.EditCracha->setText(badge(7, u'A'));
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_EQ(classificado(7), 1);
    // F9 prints the labels even though the automatic printing box is unticked.
    EXPECT_EQ(parts(printed(QStringLiteral("LPT1"))), QStringLiteral("TPD"));

    // XALTU reprints; XF9 with an empty field finds no badge.
    scan(QStringLiteral("XALTU"));
    EXPECT_EQ(parts(printed(QStringLiteral("LPT1"))), QStringLiteral("TPD"));
    dialogs.clear();
    scan(QStringLiteral("XF9"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Crachá inexistente ou Já foi Lido ! ")});

    // XALTS closes the screen.
    scan(QStringLiteral("XALTS"));
    EXPECT_FALSE(f.isVisible());
    // Closing the screen also releases the label printing object. The form itself still belongs to
    // the fixture, so it can be asked whether it is visible.
    EXPECT_EQ(logic().impressaoEtq(), nullptr);
}

TEST_F(StationPrinting, SlaughterDateChange)
{
    // Carcass 7 belongs to the day before.
    {
        // The badge text carries the slaughter date, so the date and the badge must change
        // together: 0007, then 20240915, then A.
        Query q(store.db(), QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET DATA_ABATE = :D, CRACHA = :C WHERE ID_REGISTRO_ABATE = 7"));
        q.setDate(QStringLiteral("D"), QDate(2024, 9, 15));
        q.setString(QStringLiteral("C"), QStringLiteral("0007") + QStringLiteral("20240915A"));
        q.exec();
    }
    auto &f = open();
    f.CheckBoxEtiqueta->setChecked(false);
    // Queues one answer for the date prompt and then presses Ctrl+Shift+D in the badge field. The
    // answer has to be in place before the key, which opens the prompt.
    auto changeDate = [&](const std::optional<QString> &answer) {
        dialogs.inputAnswers = {answer};
        f.EditCracha->setFocus();
        QTest::keyClick(f.EditCracha, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    };

    // A blank answer leaves the screen on the demo day.
    changeDate(QStringLiteral("  "));
    EXPECT_EQ(logic().dataAbate(), demoDay());
    changeDate(QStringLiteral("15/09/2024"));
    ASSERT_EQ(dialogs.shown.back().kind, QStringLiteral("input"));
    EXPECT_EQ(dialogs.shown.back().caption, QStringLiteral("Alteração Data Abate"));
    EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("Data Abate:"));
    EXPECT_EQ(logic().dataAbate(), QDate(2024, 9, 15));
    EXPECT_EQ(f.cxDateEditDataAbate->date(), QDate(2024, 9, 15));
    // The label printing object keeps a date of its own, which must follow the screen's or the
    // labels would show the wrong day.
    EXPECT_EQ(logic().impressaoEtq()->DataAbate, QDate(2024, 9, 15));

    dialogs.clear();
    dialogs.questionAnswers = {RespostaSim};
    typeBadge(QStringLiteral("000720240915A"));
    // With automatic printing off, the carcass stays open for editing until F9 saves it.
    ASSERT_TRUE(logic().registroEmEdicao()) << dialogs.texts().join(u'|').toStdString();
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_EQ(classificado(7), 1);
    const QByteArray out = printed(QStringLiteral("LPT1"));
    EXPECT_TRUE(out.contains("15/09/2024")) << out.toStdString();

    // Not a date: the server's day, silently.
    dialogs.clear();
    changeDate(QStringLiteral("31/02/2024"));
    // The screen was on 15/09/2024, so the demo day here shows that the impossible date really
    // moved it back.
    EXPECT_EQ(logic().dataAbate(), demoDay());
    EXPECT_EQ(logic().impressaoEtq()->DataAbate, demoDay());
    // The one dialog is the date prompt itself; no warning followed it.
    EXPECT_EQ(dialogs.shown.size(), 1u);

    // Other forms of a date are that date, not the server's.
    for (const char *typed : {"15/09/24", "15/9/2024", " 15 / 09 / 24 "}) {
        SCOPED_TRACE(typed);
        // A two-digit year 24 is read as 2024, a month without its leading zero is accepted, and
        // blanks around the numbers are ignored.
        changeDate(QLatin1String(typed));
        EXPECT_EQ(logic().dataAbate(), QDate(2024, 9, 15));
        // Going back to the demo day between forms makes each one move the date itself; otherwise
        // a form that was ignored would still pass on the date left by the one before.
        changeDate(QStringLiteral("xx"));
        EXPECT_EQ(logic().dataAbate(), demoDay());
    }
}
