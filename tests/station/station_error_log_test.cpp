// The module's station screen with its own dialogs writes what the operator is shown to the error
// log, with the badge: a refused badge, and a label that did not reach its printer with the
// port's device and the system's reason. Real dialogs.

#include "station_fixture.h"

#include "shell/ansi_text.h"
#include "shell/error_log.h"
#include "shell/module_settings.h"
#include "support/modal.h"

#include <cstring>
#include <sys/stat.h>

using namespace cf;
using namespace cf::test;

namespace {

// Gives each test an empty data folder through CF_MODULE_DATA, so the error log starts without
// lines and their exact number can be checked.
class StationErrorLog : public StationFixture {
protected:
    QTemporaryDir data;
    QByteArray savedData = qgetenv("CF_MODULE_DATA");

    void SetUp() override
    {
        StationFixture::SetUp();
        qputenv("CF_MODULE_DATA", QFile::encodeName(data.path()));
    }
    void TearDown() override
    {
        StationFixture::TearDown();
        savedData.isNull() ? qunsetenv("CF_MODULE_DATA") : qputenv("CF_MODULE_DATA", savedData);
    }
    // The factory gets no dialogs object, unlike the scripted screens, so real modal dialogs
    // appear. A test must arrange their closing before the step that raises them, or that step
    // would not return.
    TF_ClassificacaoFinalPesagem &openModuleScreen()
    {
        form.reset(createClassificacaoFinal(store.db()));
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 2000);
        return *form;
    }
    // A log that does not exist yet reads as no lines. Entries end in CR LF, and skipping empty
    // parts drops the piece after the last one.
    QStringList logLines() const
    {
        QFile f(errorLogFile(errorLogFolder(), QDate::currentDate()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return decodeAnsi(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Closes the next dialog once it is shown.
    static void closeNextDialog(bool &answered)
    {
        // The flag is captured by reference, so the caller's variable must outlive the callback;
        // the tests keep it in scope and wait on it.
        whenModal([&answered](QWidget *w) {
            answered = true;
            w->close();
        });
    }
};

} // namespace

TEST_F(StationErrorLog, ARefusedBadgeIsLoggedWithTheBadge)
{
    openModuleScreen();
    bool answered = false;
    closeNextDialog(answered);
    typeBadge(badge(999, u'A'));
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    // The flag is set before the dialog closes, so the line is polled for as well. One refusal
    // must leave exactly one line.
    QTRY_VERIFY(logLines().size() == 1);
    EXPECT_TRUE(logLines().first().endsWith(QStringLiteral(" - ESTACAO01 - %1 - Message: Crachá inexistente ou Já foi Lido !").arg(badge(999, u'A'))))
        << logLines().first().toStdString();
}

TEST_F(StationErrorLog, ALabelThatDoesNotReachItsPrinterIsLoggedWithTheDeviceAndTheReason)
{
    // LPT1 is a FIFO that nobody reads.
    const QString fifo = printers.filePath(QStringLiteral("LPT1.fifo"));
    // Opening a FIFO for writing without blocking fails with ENXIO while no process has it open
    // for reading, which is the reason expected in the log below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, fifo, {}});
    // With 1 to 6 done, badge 7 is next in order. Otherwise the sequence question could come up
    // first and use up the single arranged close.
    markPrintedUpTo(6);
    openModuleScreen();
    bool answered = false;
    closeNextDialog(answered);
    typeBadge(badge(7, u'A'));
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    // The carcass stays classified although its label failed: printing does not undo the save.
    EXPECT_EQ(registro(7, QStringLiteral("CLASSIFICADO")).toInt(), 1);

    const QStringList lines = logLines();
    // Two lines, in this order: the technical failure, then the operator's message. The size is
    // asserted because both are indexed below.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // The failure with its detail, then what the operator was shown.
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" - %1 - Label failure: layout 1 on LPT1 (%2): Problemas ao abrir a porta LPT1 da impressora ! (")
                                      .arg(badge(7, u'A'), fifo)))
        << lines[0].toStdString();
    // The system's reason in Portuguese, with its symbolic name for whoever looks it up.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("ninguém recebe os dados")) && lines[0].contains(QStringLiteral("(ENXIO)")))
        << lines[0].toStdString();
    // The message on screen has a carriage return between its two sentences. The log has a space
    // there, so the entry stays on one line.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Error: Problemas ao abrir a porta LPT1 da impressora ! "
                                                 "A carcaça foi gravada; as etiquetas ficaram pendentes (F7 / XALTP).")))
        << lines[1].toStdString();
}

TEST_F(StationErrorLog, AReaderPortThatCannotBeOpenedIsLoggedWithItsDevice)
{
    // A name in the temporary folder that is never created, so opening the port fails with ENOENT
    // on any machine.
    const QString missing = printers.filePath(QStringLiteral("ttyUSB7"));
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, missing, {}});
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = 'S', PORTA_LEITOR = 'COM1' WHERE ESTACAO = 'ESTACAO01'"));
    bool answered = false;
    // Arranged before the screen opens, because here the opening itself raises the warning.
    closeNextDialog(answered);
    openModuleScreen();
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // No badge has been read, so dashes come before the text. The device path fills both %1
    // places, and strerror supplies the reason so the check follows the system's own wording.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" - - - Reader port unavailable: COM1 (%1): %1: %2 (port map: %3)")
                                      .arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT)), moduleSettingsPath())))
        << lines[0].toStdString();
    // The operator's warning names the configured port, COM1; the device behind it appears only in
    // the line before.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Warning \".:: Advertência ::.\": Porta de Comunicação parametrizada \"COM1\" não existe "
                                                 "ou está indisponível.")))
        << lines[1].toStdString();
}
