// The station screen: start-up, printer-port row, reader modes, serial and keyboard badges, manual mode.

#include "station_fixture.h"

#include "devices/port_map.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QDir>
#include <QTableView>
#include <QToolButton>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace cf;
using namespace cf::test;

namespace {

// A pseudo-terminal pair: the station reads the slave; the test writes the master.
struct Pty {
    // Stays -1 when no terminal could be opened, and the destructor closes just a descriptor that
    // is 0 or above.
    int master = -1;
    // Remains empty when any set-up step fails, which is how a test learns that the pair is
    // unusable.
    QString slave;
    Pty()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave cannot be opened until grantpt and unlockpt have succeeded. ptsname returns a
        // static buffer, so its text is copied at once.
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0) ::close(master);
    }
    // ASSERT_EQ returns from this helper only: a short write marks the test as failed, but the
    // calling test runs on.
    void write(const QByteArray &data) const { ASSERT_EQ(::write(master, data.constData(), data.size()), data.size()); }
};

class StationScreen : public StationFixture {};

} // namespace

TEST_F(StationScreen, StartUpShowsTheStationAndGrabsTheScreen)
{
    // Two carcasses classified earlier in the day: the list shows the newest first.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_CARCACA_PESAGEM = 10000 + ID_REGISTRO_ABATE, CLASSIFICADO = 1 "
                              "WHERE ID_REGISTRO_ABATE IN (1, 2)"));
    // Opened after the update, because the list and the last badge are read during start-up.
    auto &f = open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Classificação Final"));
    EXPECT_EQ(f.cxDateEditDataAbate->date(), demoDay());
    EXPECT_FALSE(f.cxDateEditDataAbate->isEnabled());
    EXPECT_EQ(f.lblPortasImpressora->text(), QStringLiteral("Impressora"));
    EXPECT_EQ(f.cmbPorta1->currentText(), QStringLiteral("LPT1"));
    EXPECT_FALSE(f.cmbPorta2->isVisible());
    EXPECT_TRUE(f.CheckBoxEtiqueta->isChecked());
    EXPECT_FALSE(f.lblEtiquetas->isVisible());
    EXPECT_TRUE(f.pnlOcorrenciasQualidades->isVisible());
    EXPECT_EQ(logic().vTipoSequenciaAbate, QStringLiteral("E"));
    EXPECT_EQ(logic().solicita_senha_class_final, 1);
    EXPECT_EQ(logic().vCracha, badge(2, u'B')); // the trigger's "/2" suffix stripped
    EXPECT_TRUE(logic().LeitorUsb);
    auto *model = f.DBGrid1->model();
    ASSERT_EQ(model->rowCount(), 2);
    // Sequence 2 in row 0 and sequence 1 in row 1 prove the newest-first order.
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnSequence).data().toString(), QStringLiteral("2"));
    EXPECT_EQ(model->index(1, ClassifiedListModel::ColumnSequence).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnLot).data().toString(), QStringLiteral("L-0100"));
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnTime).data().toString(), QStringLiteral("08:30:00"));
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnUser).data().toString(), QStringLiteral("TORVA"));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();

    const QString dir = qEnvironmentVariable("CF_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    // QPixmap::save does not create folders, so the path must exist before the screenshot is
    // written.
    QDir().mkpath(dir);
    // With automatic printing off the carcass stays in hand until F9, so its sequence and lot are
    // still on screen for the checks and the picture.
    f.CheckBoxEtiqueta->setChecked(false);
    typeBadge(badge(7, u'A'));
    EXPECT_EQ(f.DBText3->text(), QStringLiteral("7"));
    EXPECT_EQ(f.DBText2->text(), QStringLiteral("L-0100"));
    // Fills the field for the picture only: setText sends no Enter, so the badge is not handled
    // again.
    f.EditCracha->setText(badge(7, u'A'));
    EXPECT_TRUE(f.grab().save(dir + QStringLiteral("/station.png")));
}

TEST_F(StationScreen, WorkstationWithoutStationRowStillOpens)
{
    store.exec(QStringLiteral("DELETE FROM TORVA_PCP.PARAMETRO_BALANCA WHERE ESTACAO = 'ESTACAO01'"));
    auto &f = open();
    EXPECT_TRUE(f.isVisible());
    // Compares the whole list, so a second dialog of any kind would also fail here.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Estação de trabalho não cadastrada.")});
    EXPECT_FALSE(f.cmbPorta2->isVisible());
    EXPECT_TRUE(f.cmbPorta1->currentText().isEmpty());
    // The rest of the start-up ran: reader mode and occurrence panel are set.
    EXPECT_TRUE(f.pnlOcorrenciasQualidades->isVisible());
    EXPECT_TRUE(logic().LeitorUsb);
}

TEST_F(StationScreen, MissingFirstPrinterIsAskedAndStored)
{
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = NULL, QTDE_IMPRESSORAS_ESTACAO = NULL, "
                              "PORTA_IMPRESSORA_2 = 'COM2' WHERE ID_PARAMETRO_BALANCA = 1"));
    // Queued before open(), because the port question comes up during start-up.
    dialogs.portAnswers = {QStringLiteral("LPT2")};
    auto &f = open();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("port"));
    // The trailing blanks are part of the expected text.
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Selecione a porta da Impressora                 "));
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT PORTA_IMPRESSORA_1 FROM TORVA_PCP.PARAMETRO_BALANCA WHERE ID_PARAMETRO_BALANCA = 1")),
              QStringLiteral("LPT2"));
    // The count was NULL, which toInt() turns into 0, so 1 can only have been stored by the
    // start-up. It is 1 even though COM2 is also stored as the second port.
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT QTDE_IMPRESSORAS_ESTACAO FROM TORVA_PCP.PARAMETRO_BALANCA WHERE ID_PARAMETRO_BALANCA = 1"))
                  .toInt(),
              1);
    EXPECT_EQ(f.cmbPorta1->currentText(), QStringLiteral("LPT2"));
    EXPECT_TRUE(f.cmbPorta2->isVisible());
    EXPECT_EQ(f.cmbPorta2->currentText(), QStringLiteral("COM2"));
}

TEST_F(StationScreen, ReaderModesSetTheBadgeField)
{
    // The first two fields are written to the station row; the others are what the screen must
    // show after opening with them.
    struct Case {
        const char *tipo;
        int semPorta;
        bool readOnly, leitorUsb, portaHabilitada;
        QString text;
    };
    // This warning is expected as the field's own text, not as a placeholder, so it has to be
    // removed before a badge is typed.
    const QString semPorta = QStringLiteral("Terminal sem porta Serial. Permitido apenas Leitura Manual.");
    // Only "S" with a serial port locks the field against typing and enables the port button. "U"
    // with 1 turns off the keyboard reader as well, yet leaves the field writable for manual
    // entry.
    const Case cases[] = {
        {"U", 0, false, true, false, {}},
        {"s", 0, false, true, false, {}}, // lower-case s is a keyboard-wedge reader
        {"L", 0, false, true, false, {}},
        {"S", 0, true, false, true, {}},
        {"U", 1, false, false, false, semPorta},
        {"U", 2, false, true, false, {}}, // neither 0 nor 1: no warning text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " " + std::to_string(c.semPorta));
        // Each arg() call fills the lowest marker left: the reader type goes into %1, the flag
        // into %2.
        store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = '%1', TERMINAL_SEM_PORTA_SERIAL = %2, "
                                  "PORTA_LEITOR = 'COM9' WHERE ID_PARAMETRO_BALANCA = 1")
                       .arg(QLatin1String(c.tipo))
                       .arg(c.semPorta));
        auto &f = open();
        EXPECT_EQ(f.EditCracha->isReadOnly(), c.readOnly);
        EXPECT_EQ(logic().LeitorUsb, c.leitorUsb);
        EXPECT_EQ(f.B_Porta->isEnabled(), c.portaHabilitada);
        EXPECT_EQ(f.EditCracha->text(), c.text);
        // Manual mode must be within reach in each reader mode, including the terminal without a
        // serial port.
        EXPECT_TRUE(f.CheckBoxManual->isEnabled());
        f.close();
        // Destroys the screen so that the next case starts with a new one that reads the changed
        // row.
        form.reset();
    }
}

TEST_F(StationScreen, SerialBadgeIsAcceptedWhereverTheFocusIs)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    // The port map is shared by the whole process, so a copy is kept to put back at the end.
    const PortMap saved = portMap();
    // The station row names only COM1; the map turns that name into the slave's device path.
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, pty.slave, {}});
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = 'S', PORTA_LEITOR = 'COM1', "
                              "STRING_INICIO_LEITOR = NULL, STRING_FIM_LEITOR = '#' WHERE ID_PARAMETRO_BALANCA = 1"));
    auto &f = open();
    // Without an open port the waits below would just time out, so the test stops here instead.
    ASSERT_TRUE(logic().ComPortLeitor().connected());
    EXPECT_EQ(f.ComLed1->toolTip(), QStringLiteral("Leitor Ativado"));
    EXPECT_TRUE(f.EditCracha->isReadOnly());

    // Blanks and CR LF only: ignored. Control characters around a badge: trimmed. Split over two writes.
    // Another control active: the badge field takes the focus back and the badge.
    f.cmbBanda->setFocus();
    // If these bytes counted as a badge, a refusal would show up in the check for dialogs below.
    pty.write("   \r\n");
    pty.write("\x02" + badge(1, u'A').left(5).toLatin1());
    // Runs the event loop so that the first five characters arrive on their own. The reader code
    // has to keep them until the rest follows.
    QTest::qWait(50);
    pty.write(badge(1, u'A').mid(5).toLatin1() + "\x03 \r\n");
    // Serial data is handled through the event loop, so the test polls while events run, for at
    // most 3 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return registro(1, QStringLiteral("CLASSIFICADO")).toInt() == 1; }, 3000));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
    // After saving, the value still carries the "/1" suffix; it is start-up that strips it.
    EXPECT_EQ(logic().vCracha, badge(1, u'A') + QStringLiteral("/1"));
    EXPECT_TRUE(f.EditCracha->text().isEmpty());
    // The focus was moved to cmbBanda before the first write, so finding it here shows that the
    // badge brought it back.
    EXPECT_EQ(f.focusWidget(), f.EditCracha);

    f.close();
    // close() only hides the screen; the form and its logic still exist and can be asked.
    EXPECT_FALSE(logic().ComPortLeitor().connected());
    EXPECT_EQ(f.ComLed1->toolTip(), QStringLiteral("Leitor Desativado"));
    portMap() = saved;
}

TEST_F(StationScreen, KeyboardWedgeTiming)
{
    auto &f = open();
    // A reader: the whole code and Enter well within 620 ms.
    typeBadge(badge(1, u'A'), 3);
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_TRUE(dialogs.shown.empty());
    // Lets the 620 ms window opened by the first badge run out, so that it cannot wipe the keys
    // typed next.
    QTest::qWait(700);

    // A person: what is in the field 620 ms after the first key is wiped.
    f.EditCracha->setFocus();
    // Four keys at 20 ms take about 80 ms, so the text is still there for the next check and about
    // 540 ms of the window remain.
    QTest::keyClicks(f.EditCracha, QStringLiteral("0002"), Qt::NoModifier, 20);
    EXPECT_EQ(f.EditCracha->text(), QStringLiteral("0002"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.EditCracha->text().isEmpty(); }, 1000));

    // Typed slowly to the end: the field holds only a tail at Enter, which matches nothing.
    typeBadge(badge(2, u'B'), 60);
    EXPECT_EQ(registro(2, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    // One message in all: the wipe of "0002" above was silent, and only the Enter after the slow
    // badge was refused.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Crachá inexistente ou Já foi Lido ! ")});
}

TEST_F(StationScreen, EnterIsIgnoredOnATerminalWithoutSerialPortUntilManual)
{
    // Password off, so F2 switches to manual mode without a login dialog.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET SOLICITA_SENHA_CLASS_FINAL = 0 WHERE CODIGO_EMPRESA = 1"));
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TERMINAL_SEM_PORTA_SERIAL = 1 WHERE ID_PARAMETRO_BALANCA = 1"));
    auto &f = open();
    // The field opens with the warning about the missing serial port; the badge would be appended
    // to it.
    f.EditCracha->clear();
    typeBadge(badge(1, u'A'));
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    EXPECT_TRUE(dialogs.shown.empty());

    QTest::keyClick(f.EditCracha, Qt::Key_F2);
    EXPECT_TRUE(f.CheckBoxManual->isChecked());
    // The code left by the ignored Enter is gone, so the next badge starts in an empty field.
    EXPECT_TRUE(f.EditCracha->text().isEmpty());
    typeBadge(badge(1, u'a'), 150); // slow and lower case: manual mode has no time limit; letters turn upper case
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_TRUE(f.CheckBoxManual->isChecked()); // no password asked: manual mode stays on
}

TEST_F(StationScreen, ManualModeLoginAndPermission)
{
    // An empty login stands for a failed or cancelled login; the last three fields are the
    // expected results.
    struct Case {
        int solicita;
        std::optional<QString> login;
        bool loginShown, manualAfter, messageShown;
    };
    // AJUDANTE logs in but lacks the permission, which gives a message. A failed login leaves
    // manual mode off without one. With solicita 0 no login is shown at all.
    const Case cases[] = {
        {1, QStringLiteral("OPERADOR"), true, true, false},
        {1, QStringLiteral("AJUDANTE"), true, false, true},
        {1, std::nullopt, true, false, false},
        {0, std::nullopt, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.solicita);
        SCOPED_TRACE(c.login.value_or(QStringLiteral("(failed)")).toStdString());
        store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET SOLICITA_SENHA_CLASS_FINAL = %1 WHERE CODIGO_EMPRESA = 1").arg(c.solicita));
        // Dialogs recorded in the previous case would otherwise be counted in the checks below.
        dialogs.clear();
        dialogs.loginAnswers = {c.login};
        auto &f = open();
        QTest::keyClick(f.EditCracha, Qt::Key_F2);
        EXPECT_EQ(!dialogs.texts(QStringLiteral("login")).isEmpty(), c.loginShown);
        EXPECT_EQ(f.CheckBoxManual->isChecked(), c.manualAfter);
        const QStringList messages = dialogs.texts(QStringLiteral("message"));
        EXPECT_EQ(messages.size(), c.messageShown ? 1 : 0);
        if (c.messageShown) {
            EXPECT_EQ(messages[0], QStringLiteral("\rUsuário sem permissão para digitação manual de Crachá! \r"
                                                  "Verifique as permissões no cadastro de funcionário!"));
        }
        // The field has a white background exactly when manual mode is on.
        EXPECT_EQ(f.EditCracha->palette().color(QPalette::Base) == QColor(Qt::white), c.manualAfter);
        // Only the first case gets in here, so carcass 1 is still unclassified when its badge is
        // typed.
        if (c.manualAfter && c.solicita == 1) {
            // With a password required, manual mode lasts one carcass.
            typeBadge(badge(1, u'A'));
            EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
            EXPECT_FALSE(f.CheckBoxManual->isChecked());
        }
        f.close();
        form.reset();
    }
}

TEST_F(StationScreen, PastingIsBlockedForReaderTypeL)
{
    // "U" is the counter-check: the same keys must paste there, so an empty field under "L" is due
    // to the reader type.
    for (const char *tipo : {"L", "U"}) {
        SCOPED_TRACE(tipo);
        store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = '%1' WHERE ID_PARAMETRO_BALANCA = 1").arg(QLatin1String(tipo)));
        auto &f = open();
        // Filled again on each pass, because the "L" pass empties the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("0001"));
        f.EditCracha->setFocus();
        QTest::keyClick(f.EditCracha, Qt::Key_V, Qt::ControlModifier);
        if (qstrcmp(tipo, "L") == 0) {
            EXPECT_TRUE(f.EditCracha->text().isEmpty());
            // Under "L" the clipboard itself is emptied too, not just the paste refused.
            EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
        } else {
            EXPECT_EQ(f.EditCracha->text(), QStringLiteral("0001"));
        }
        f.close();
        form.reset();
    }
}

TEST_F(StationScreen, ShowingAgainRepeatsTheStartUp)
{
    auto &f = open();
    f.close();
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_2 = 'COM3' WHERE ID_PARAMETRO_BALANCA = 1"));
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET UTILIZA_APONTAMENTO_OCORRENCIA = 0 WHERE CODIGO_EMPRESA = 1"));
    // The same form object is shown again, without a reset, so the new values can only come from a
    // start-up that runs on each show.
    f.show();
    EXPECT_TRUE(f.cmbPorta2->isVisible());
    EXPECT_EQ(f.cmbPorta2->currentText(), QStringLiteral("COM3"));
    EXPECT_FALSE(f.pnlOcorrenciasQualidades->isVisible());
}
