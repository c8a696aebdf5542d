// The host program: a real process that loads the library and calls the entry points.

#include "hoststore.h"
#include "labels/cups_scheduler.h"
#include "support/pty_reader.h"
#include "support/test_store.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using cf::test::TestStore;

namespace {

struct HostRun {
    int exitCode = -1;
    QString out, err;
};

HostRun runHost(const QStringList &args, const QByteArray &input = {}, const QMap<QString, QString> &extraEnv = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    // A null value takes the variable away.
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        if (it.value().isNull()) env.remove(it.key());
        else env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"), args);
    if (!p.waitForStarted(10000)) return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(HostProgram, ConnectsSetsTheCompanyAndReportsErrors)
{
    TestStore store;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.txt"));
    const QByteArray good = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\n").arg(store.serverName()).toLatin1();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(good);
    }
    const QByteArray wrong = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=wrong-secret-pw\r\n").arg(store.serverName()).toLatin1();

    const struct {
        const char *name;
        QStringList args;
        QByteArray input;
        int exitCode;
        const char *stderrHas;
    } cases[] = {
        {"from a file", {QStringLiteral("--no-screen"), QStringLiteral("--company"), QStringLiteral("12"), file}, {}, 0, nullptr},
        {"from standard input", {QStringLiteral("--no-screen"), QStringLiteral("--company"), QStringLiteral("1")}, good, 0, nullptr},
        {"wrong password", {QStringLiteral("--no-screen"), QStringLiteral("-")}, wrong, 1, "DBSyncXE failed: "},
        {"no = lines", {QStringLiteral("--no-screen")}, "SERVER NAME\n", 1, "DBSyncXE failed: SERVER NAME is empty"},
        {"company not a number", {QStringLiteral("--company"), QStringLiteral("abc"), file}, {}, 2, "--company needs a number"},
        {"missing settings file", {dir.filePath(QStringLiteral("none.txt"))}, {}, 2, "cannot read the settings file"},
        {"missing library", {QStringLiteral("--library"), dir.filePath(QStringLiteral("none.so")), file}, {}, 3, "cannot load the module"},
    };
    for (const auto &c : cases) {
        const HostRun r = runHost(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << qPrintable(r.err);
        if (c.stderrHas) {
            EXPECT_TRUE(r.err.contains(QLatin1String(c.stderrHas))) << c.name << "\n" << qPrintable(r.err);
        }
        EXPECT_FALSE(r.err.contains(QLatin1String("wrong-secret-pw"))) << c.name;
        // Printed once, by the host.
        EXPECT_EQ(r.err.count(cf::test::refusedLoginText()), c.exitCode == 1 && QByteArray(c.name) == "wrong password" ? 1 : 0) << c.name;
    }
}

// Started from the desktop (--error-window), a start that fails before the screen opens is shown in the
// module's error window, in words that say what to check, and written to the error log; nobody reads the
// host's standard error there. The window waits for the operator: the test reads the log and ends it.
TEST(HostProgram, AFailedStartIsShownInTheErrorWindowAndLogged)
{
    TestStore store;
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QByteArray wrong =
        QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=wrong-secret-pw\r\n").arg(store.serverName()).toLatin1();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    env.insert(QStringLiteral("CF_MODULE_DATA"), data);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"),
            {QStringLiteral("--error-window"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(wrong);
    p.closeWriteChannel();
    const QString logFile = data + QStringLiteral("/LogPDV/Erros_") + QDate::currentDate().toString(QStringLiteral("yyMMdd")) +
                            QStringLiteral(".txt");
    QString log;
    for (int i = 0; i < 300 && !log.contains(QStringLiteral("Classifica")); ++i) {
        p.waitForFinished(100);
        QFile f(logFile);
        if (f.open(QIODevice::ReadOnly)) log = QString::fromLatin1(f.readAll());
    }
    // Still open: the window waits to be closed.
    EXPECT_EQ(p.state(), QProcess::Running);
    p.kill();
    p.waitForFinished(10000);
    EXPECT_TRUE(log.contains(QStringLiteral("DBSyncXE failed"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("A esta"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("banco de dados"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("wrong-secret-pw"))) << log.toStdString();
}

TEST(HostProgram, WithoutADisplayTheScreenIsRefusedAndTheHostLives)
{
    TestStore store;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(v));
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"), {QStringLiteral("--company"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(QStringLiteral("SERVER NAME=%1\nUSER NAME=TORVA\nPASSWORD=torva\n").arg(store.serverName()).toLatin1());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("Ex_F_ClassificacaoFinalPesagem failed: No display")));
}

// The host opens the station on the store of this run (on the PostgreSQL run, SERVER NAME is the
// server's postgresql:// address) without a display, and a stop request closes the screen: the
// host releases the module and ends normally.
TEST(HostProgram, OpensTheStationHeadlessAndEndsOnAStopRequest)
{
    TestStore store;
    if (cf::test::testBackend() == cf::Backend::PostgreSQL) {
        ASSERT_TRUE(store.serverName().startsWith(QLatin1String("postgresql://")));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ClientName"), cf::test::kStation);
    env.insert(QStringLiteral("CF_ROLE_PASSWORD"), cf::test::kRolePassword);
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"),
            {QStringLiteral("--non-modal"), QStringLiteral("--company"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\nDEFAULT COMPANY=1\r\n").arg(store.serverName()).toLatin1());
    p.closeWriteChannel();
    QByteArray out;
    for (int i = 0; i < 600 && !out.contains("station screen open") && p.state() == QProcess::Running; ++i) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("classificacao-host: station screen open")) << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("failed"))) << err.toStdString();
}

// --check on the store of this run, with a serial reader on a pseudo-terminal and a printer FIFO
// that a program reads: every check passes. A missing reader device, a missing printer FIFO, a CUPS
// queue that is stopped or refuses jobs and a wrong password each fail on their own line, naming the
// device or the settings, the system's reason and what to do; the exit code is then 1. Where a port's
// target comes from (the file's [ports] or the built-in default) and where the workstation's name
// comes from read as they are. The launcher's rules hold too: a settings file or a module settings
// file with a password that others may read fails, once. No password is ever printed.
TEST(HostProgram, CheckNamesWhatFailsAndNeverAPassword)
{
    TestStore store;
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = 'S', PORTA_LEITOR = 'COM1', "
                              "TERMINAL_SEM_PORTA_SERIAL = 0 WHERE ESTACAO = 'ESTACAO01' AND CODIGO_EMPRESA = 1"));
    QTemporaryDir dir;
    cf::test::PtyReader reader;
    ASSERT_TRUE(reader.ok());
    const QString fifo = dir.filePath(QStringLiteral("LPT1.prn"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int printer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC); // the printer reads
    ASSERT_GE(printer, 0);
    const QString missingReader = dir.filePath(QStringLiteral("ttyUSB9"));
    const QString missingFifo = dir.filePath(QStringLiteral("LPT9.prn"));
    cf::test::CupsScheduler cups;
    ASSERT_EQ(cups.start(), QString());
    const QStringList queue{QStringLiteral("etiquetas")};
    ASSERT_EQ(cups.addQueue(queue.front()), QString());

    const QString settingsFile = dir.filePath(QStringLiteral("settings.txt"));
    const QString ini = dir.filePath(QStringLiteral("module.ini"));
    const QMap<QString, QString> env{{QStringLiteral("ClientName"), cf::test::kStation},
                                     {QStringLiteral("CF_ROLE_PASSWORD"), cf::test::kRolePassword},
                                     {QStringLiteral("CF_MODULE_SETTINGS"), ini},
                                     {QStringLiteral("CF_MODULE_DATA"), dir.filePath(QStringLiteral("data"))},
                                     {QStringLiteral("CUPS_SERVER"), cups.socket()}};
    auto without = [&](const char *name) {
        auto e = env;
        e.insert(QLatin1String(name), QString());
        return e;
    };
    const QByteArray bom("\xEF\xBB\xBF");

    const struct {
        const char *name;
        QString com1, lpt1, password;
        int exitCode;
        QStringList lines; // each a whole line of the output; ending in a blank: a line's beginning
        QString user = QStringLiteral("TORVA");
        int settingsMode = 0600;
        QByteArray settingsStart = {}; // bytes before the settings text
        QString moduleSection = {};    // [module] entries of the module settings file
        int iniMode = 0600;
        std::vector<std::pair<const char *, QStringList>> queueCommands = {}; // run on the CUPS queue first
        QMap<QString, QString> caseEnv = {};                                  // instead of env
    } cases[] = {
        {"everything present", reader.slave(), fifo, QStringLiteral("torva"), 0,
         {QStringLiteral("settings file %1: ok (private to its owner)").arg(settingsFile),
          QStringLiteral("station row ESTACAO01 of company 1: ok (name from ClientName)"),
          QStringLiteral("port COM1 (reader): ok (%1, port map of %2)").arg(reader.slave(), ini),
          QStringLiteral("port LPT1 (printer 1): ok (%1, port map of %2)").arg(fifo, ini),
          QStringLiteral("reader COM1 (%1): ok (opened and closed)").arg(reader.slave()),
          QStringLiteral("printer 1 LPT1 (%1): ok (can be opened for writing; nothing sent)").arg(fifo),
          QStringLiteral("label layout 1: ok (ZPL template for 203 dpi, "), QStringLiteral("every check passed")}},
        {"reader missing", missingReader, fifo, QStringLiteral("torva"), 1,
         {QStringLiteral("reader COM1 (%1): FAILED: %1 does not exist: connect the reader, or map COM1 to its device in "
                         "[ports] of %2 (ls /dev/serial/by-id lists the serial devices)")
              .arg(missingReader, ini),
          QStringLiteral("printer 1 LPT1 (%1): ok (can be opened for writing; nothing sent)").arg(fifo)}},
        // Mapped in the file to what the built-in default would give, or not mapped at all.
        {"printer port mapped to its default target", reader.slave(), QStringLiteral("/dev/usb/lp0"), QStringLiteral("torva"), 1,
         {QStringLiteral("port LPT1 (printer 1): ok (/dev/usb/lp0, port map of %1)").arg(ini)}},
        {"printer port left to the built-in default", reader.slave(), QString(), QStringLiteral("torva"), 1,
         {QStringLiteral("port LPT1 (printer 1): ok (/dev/usb/lp0, built-in default; [ports] of %1 does not map LPT1)").arg(ini)}},
        {"CUPS queue taking jobs", reader.slave(), QStringLiteral("cups:etiquetas"), QStringLiteral("torva"), 0,
         {QStringLiteral("port LPT1 (printer 1): ok (cups:etiquetas, port map of %1)").arg(ini),
          QStringLiteral("printer 1 LPT1 (cups:etiquetas): ok (the queue is started and accepts jobs; nothing sent)")}},
        {"CUPS queue stopped", reader.slave(), QStringLiteral("cups:etiquetas"), QStringLiteral("torva"), 1,
         {QStringLiteral("printer 1 LPT1 (cups:etiquetas): FAILED: cups:etiquetas: the queue is stopped and would hold the "
                         "labels (cupsenable etiquetas starts it) (port map of %1)")
              .arg(ini)},
         QStringLiteral("TORVA"), 0600, {}, {}, 0600, {{"cupsdisable", queue}}},
        {"CUPS queue refusing jobs", reader.slave(), QStringLiteral("cups:etiquetas"), QStringLiteral("torva"), 1,
         {QStringLiteral("printer 1 LPT1 (cups:etiquetas): FAILED: cups:etiquetas: the queue does not accept jobs "
                         "(cupsaccept etiquetas opens it) (port map of %1)")
              .arg(ini)},
         QStringLiteral("TORVA"), 0600, {}, {}, 0600, {{"cupsreject", queue}}},
        // Without ClientName the computer's name is looked for; the store has no row of that name.
        {"no ClientName", reader.slave(), fifo, QStringLiteral("torva"), 1,
         {QStringLiteral("station row %1 of company 1: FAILED: no row in TORVA_PCP.PARAMETRO_BALANCA (name from the "
                         "computer's name; ClientName sets another)")
              .arg(cf::hoststore::defaultWorkstationName())},
         QStringLiteral("TORVA"), 0600, {}, {}, 0600, {}, without("ClientName")},
        {"printer FIFO missing", reader.slave(), missingFifo, QStringLiteral("torva"), 1,
         {QStringLiteral("reader COM1 (%1): ok (opened and closed)").arg(reader.slave()),
          QStringLiteral("printer 1 LPT1 (%1): FAILED: %1: No such file or directory (the station does not create a missing "
                         "printer target) (port map of %2)")
              .arg(missingFifo, ini)}},
        {"wrong password", reader.slave(), fifo, QStringLiteral("wrong-secret-pw"), 1,
         {QStringLiteral("connection to %1 as TORVA: FAILED: ").arg(store.serverName())}},
        // The launcher refuses it, so the check does too; everything else is still checked.
        {"settings file readable by others", reader.slave(), fifo, QStringLiteral("torva"), 1,
         {QStringLiteral("settings file %1: FAILED: %1 holds a password but other users may read it (permissions 0644); "
                         "the station refuses it: chmod 600 \"%1\"")
              .arg(settingsFile),
          QStringLiteral("connection to %1 as TORVA: ok").arg(store.serverName()), QStringLiteral("some checks failed")},
         QStringLiteral("TORVA"), 0644},
        // Saved by a Windows editor as UTF-8 with a byte order mark.
        {"settings file with a byte order mark", reader.slave(), fifo, QStringLiteral("torva"), 0,
         {QStringLiteral("connection to %1 as TORVA: ok").arg(store.serverName()), QStringLiteral("every check passed")},
         QStringLiteral("TORVA"), 0600, bom},
        {"role password in a module settings file others may read", reader.slave(), fifo, QStringLiteral("torva"), 1,
         {QStringLiteral("module settings %1: FAILED: The module settings file \"%1\" holds the role password but other "
                         "users may access it (permissions 0644). Restrict it to its owner: chmod 600 \"%1\"")
              .arg(ini)},
         QStringLiteral("TORVA"), 0600, {}, QStringLiteral("role_password=module-secret-pw"), 0644},
        // A password equal to the user name hides nothing: the user name is printed as it is.
        {"password equal to the user name", reader.slave(), fifo, QStringLiteral("torva"), 0,
         {QStringLiteral("connection to %1 as torva: ok").arg(store.serverName()), QStringLiteral("every check passed")},
         QStringLiteral("torva")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(settingsFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.settingsStart + QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\nDEFAULT COMPANY=1\r\n")
                                          .arg(store.serverName(), c.user, c.password)
                                          .toLatin1());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(settingsFile).constData(), mode_t(c.settingsMode)), 0);
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QStringLiteral("[module]\n%1\n[ports]\nCOM1=%2\n").arg(c.moduleSection, c.com1).toUtf8());
            if (!c.lpt1.isEmpty()) f.write(QStringLiteral("LPT1=%1\n").arg(c.lpt1).toUtf8());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), mode_t(c.iniMode)), 0);
        ASSERT_EQ(cups.admin("cupsenable", queue), QString());
        ASSERT_EQ(cups.admin("cupsaccept", queue), QString());
        for (const auto &[command, args] : c.queueCommands) ASSERT_EQ(cups.admin(command, args), QString());
        const HostRun r = runHost({QStringLiteral("--check"), settingsFile}, {}, c.caseEnv.isEmpty() ? env : c.caseEnv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
        const QStringList out = r.out.split(u'\n');
        for (const QString &want : c.lines) {
            const bool beginning = want.endsWith(u' ');
            const bool found = std::any_of(out.begin(), out.end(), [&](const QString &l) { return beginning ? l.startsWith(want) : l == want; });
            EXPECT_TRUE(found) << "wanted: " << want.toStdString() << "\n" << r.out.toStdString();
        }
        if (QByteArray(c.name) == "wrong password") {
            EXPECT_TRUE(r.out.contains(cf::test::refusedLoginText())) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("(settings text: %1)").arg(settingsFile))) << r.out.toStdString();
        }
        // Each problem is told once, on its own line.
        if (!c.moduleSection.isEmpty()) {
            EXPECT_EQ((r.out + r.err).count(QLatin1String("holds the role password")), 1) << r.out.toStdString() << r.err.toStdString();
        }
        EXPECT_FALSE((r.out + r.err).contains(QLatin1String("***"))) << r.out.toStdString();
        // The case's own password only: the demo login's is its user name in lower case, which a server's refusal names.
        QStringList secrets{cf::test::kRolePassword, QStringLiteral("module-secret-pw")};
        if (c.password != c.user) secrets << c.password;
        for (const QString &secret : secrets)
            EXPECT_FALSE((r.out + r.err).contains(secret)) << secret.toStdString() << "\n" << r.out.toStdString() << r.err.toStdString();
    }
    ::close(printer);
}
