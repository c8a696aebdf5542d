// The module's life in one process: load step, DBSyncXE, SetEmpresa, the station opening with
// its clock check, LibExit.

#include "integration/field_maps.h"
#include "shell/clock_check.h"
#include "shell/global_library.h"
#include "shell/module_settings.h"
#include "shell/module.h"
#include "shell/module_steps.h"
#include "shell/server_routines.h"
#include "shell/shell_dialogs.h"
#include "shell/station_hook.h"
#include "support/scripted_dialogs.h"
#include "support/test_store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::ScriptedDialogs;
using cf::test::TestStore;

// The limit is inclusive and works the same in both directions: 10800 seconds apart still agrees,
// 10801 does not. The rows a full day apart make the date count, since a comparison of the time of
// day alone would see no difference there and pass.
TEST(ClockCheck, ThreeHoursEitherWayPass)
{
    const QDateTime server(QDate(2024, 9, 16), QTime(12, 0, 0));
    const struct {
        qint64 localOffsetSecs; // local = server + offset
        bool agree;
    } cases[] = {
        {0, true},           {3 * 3600, true},  {-3 * 3600, true},  {3 * 3600 + 1, false},
        {-3 * 3600 - 1, false}, {24 * 3600, false}, {-24 * 3600, false}, {2 * 3600 + 3599, true},
    };
    for (const auto &c : cases) EXPECT_EQ(clocksAgree(server, server.addSecs(c.localOffsetSecs)), c.agree) << c.localOffsetSecs;
    // Wall clocks of different time specs compare by their readings.
    EXPECT_TRUE(clocksAgree(QDateTime(QDate(2024, 9, 16), QTime(12, 0), Qt::UTC), QDateTime(QDate(2024, 9, 16), QTime(15, 0))));
}

TEST(ShortDate, DayMonthYear)
{
    EXPECT_EQ(formatShortDate(QDate(2024, 9, 6)), QStringLiteral("06/09/2024"));
    // The pinned clock decides how short years are filled in. With 2026 as the current year,
    // two-digit years cover 1976 to 2075, so 76 becomes 1976 and 75 becomes 2075, and a date
    // without a year, such as 15/09, takes 2026. Without the pin these expectations would shift as
    // the real year advances.
    setLocalClock([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 0)); });
    const struct {
        const char *text;
        // Four-digit years are taken literally: 0024 is the year 24, a leap year, so 29 February
        // exists in it, while 29/02/25 means 2025 and is refused. An invalid QDate equals a
        // default-built one, so {} matches any refusal.
        QDate date; // invalid: not a date
    } cases[] = {
        {"16/09/2024", QDate(2024, 9, 16)}, {"6/9/2024", QDate(2024, 9, 6)},   {" 16 / 09 / 2024 ", QDate(2024, 9, 16)},
        {"15/09/24", QDate(2024, 9, 15)},   {"15/9/76", QDate(1976, 9, 15)},   {"15/9/75", QDate(2075, 9, 15)},
        {"1/1/0", QDate(2000, 1, 1)},       {"15/09", QDate(2026, 9, 15)},     {"29/02/0024", QDate(24, 2, 29)},
        {"2024-09-16", {}},                 {"31/02/2024", {}},                {"29/02/25", {}},
        {"16/09/20245", {}},                {"16.09.2024", {}},                {"16/09/", {}},
        {"abc", {}},                        {"0/09/2024", {}},                 {"16/13/2024", {}},
        {"1/1/0000", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(parseShortDate(QLatin1String(c.text)), c.date) << c.text;
    // The clock hook is shared by the whole process, so the pinned date has to be removed before
    // other tests run.
    setLocalClock({});
}

namespace {

// Loads the module against a fresh store; LibExit at the end.
class ModuleTest : public ::testing::Test {
protected:
    // Members are destroyed only after TearDown, so the store and the dialogs still exist while
    // LibExit and the unload run.
    TestStore store;
    ScriptedDialogs dialogs;
    // Filled by the load and unload steps below, so a test can compare the sequence in which they
    // ran.
    QStringList order;

    // Set before the first loadModule, so that a settings file on the machine running the tests
    // has no influence. A test that changes the variable must put this value back, because the
    // environment outlives the test.
    static void SetUpTestSuite() { qputenv("CF_MODULE_SETTINGS", "/nonexistent/module.ini"); }

    // Steps must be registered before loadModule, which runs the load step. Clearing first leaves
    // just this one pair. Both lambdas hold the fixture's address, so TearDown has to clear them
    // again before the object goes away.
    void SetUp() override
    {
        shell::clearSteps();
        shell::registerLoadStep(QStringLiteral("form"), [this] { order << QStringLiteral("load form"); }, true);
        shell::registerUnloadStep(QStringLiteral("form"), [this] {
            // The step looks at Global_Library when it runs and records a different text if the
            // data module is already gone. That turns the release order into something a string
            // comparison can check.
            order << (Global_Library ? QStringLiteral("unload form") : QStringLiteral("unload form after data module"));
        });
        shell::loadModule();
        shell::setOperatorDialogs(&dialogs);
    }
    // Tests may already have called LibExit, which leaves Global_Library null, so it is called
    // here only when still needed; unloadModule can therefore run a second time. The dialog, clock
    // and factory hooks are process-wide and are emptied for the next test. Queued events are run
    // last so that they do not fire in a later test.
    void TearDown() override
    {
        if (Global_Library) shell::LibExit();
        shell::unloadModule();
        shell::clearSteps();
        shell::setOperatorDialogs(nullptr);
        setLocalClock({});
        setStationFactory({});
        QApplication::processEvents();
    }
    // Builds the CR LF separated text that DBSyncXE takes. The extra part is appended as it is and
    // must bring its own line ends. Both values go into one arg call, so a percent sequence inside
    // the server URL is not mistaken for a placeholder.
    QByteArray settings(const QString &extra = QStringLiteral("DEFAULT COMPANY=1\r\n"), const QString &password = QStringLiteral("torva"))
    {
        return (QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=%2\r\n").arg(store.serverName(), password) + extra).toLatin1();
    }
    // Gives an empty string when nothing was thrown, so a check that the message contains some
    // text also fails on a missing error. Exceptions other than Error are not caught here.
    QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Error &e) {
            return e.message();
        }
        return {};
    }
};

// Closes the next modal dialog once it runs.
void closeModalSoon(bool *seen)
{
    // Must be called before the blocking modal opening: the zero timer fires only once an event
    // loop runs, and that is the dialog's own loop. It fires once, so it deals with a single
    // dialog, and the flag behind the pointer must live until then.
    QTimer::singleShot(0, [seen] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            *seen = w->windowTitle() == QStringLiteral("Classificação Final");
            w->close();
        }
    });
}

} // namespace

TEST_F(ModuleTest, LoadStepBuildsTheModule)
{
    EXPECT_NE(Global_Library, nullptr);
    // Loading creates the data module without connecting; the connection is opened later by
    // DBSyncXE.
    EXPECT_FALSE(Global_Library->DBXConnection.isOpen());
    ASSERT_NE(MapaEscalaAbate, nullptr);
    EXPECT_EQ(MapaEscalaAbate->Count(), 36);
    EXPECT_EQ(order, QStringList{QStringLiteral("load form")});
    EXPECT_EQ(shortDateFormat(), QStringLiteral("dd/MM/yyyy"));
}

// The session starts with company 1 from the default settings text. Two changes in a row show that
// a later SetEmpresa replaces the earlier one.
TEST_F(ModuleTest, SetEmpresaIsReadBackInTheSameSession)
{
    shell::DBSyncXE(settings());
    Database &db = Global_Library->DBXConnection;
    EXPECT_EQ(GetEmpresa(db).toInt(), 1);
    shell::SetEmpresa(12);
    EXPECT_EQ(GetEmpresa(db).toInt(), 12);
    shell::SetEmpresa(2);
    EXPECT_EQ(GetEmpresa(db).toInt(), 2);
}

TEST_F(ModuleTest, DBSyncXEBoundsTheLockWaitByTheModuleSetting)
{
    // Reads the old value when it is built, before the assignment below, and writes it back on
    // leaving the scope, even if DBSyncXE throws.
    struct Restore {
        int ms;
        ~Restore() { moduleSettings().lockWaitMs = ms; }
    } restore{moduleSettings().lockWaitMs};
    // The setting has to be in place before the connection opens, as the check reads the limit
    // from the session that DBSyncXE set up.
    moduleSettings().lockWaitMs = 1234;
    shell::DBSyncXE(settings());
    EXPECT_EQ(cf::test::serverLockWaitMs(Global_Library->DBXConnection), 1234);
}

TEST_F(ModuleTest, WithoutDefaultCompanyTheSessionHasCompanyZero)
{
    // An empty extra part drops the DEFAULT COMPANY line; connecting still succeeds without it.
    shell::DBSyncXE(settings(QString()));
    EXPECT_EQ(GetEmpresa(Global_Library->DBXConnection).toInt(), 0);
}

TEST_F(ModuleTest, BadSettingsEndInClearErrors)
{
    // Used by the rows that carry a password, so the leak check in the loop has something to find
    // there.
    const QString secret = QStringLiteral("wrong-secret-pw");
    const struct {
        const char *name;
        // Keys are matched exactly: with a blank before the equals sign, the key is no longer
        // SERVER NAME, so the server counts as empty, just as when the line has no equals sign at
        // all.
        QByteArray text;
        const char *expected;
    } cases[] = {
        {"no = lines", "SERVER NAME sqlite:/tmp\r\nUSER NAME TORVA\r\n", "SERVER NAME is empty"},
        {"blank around =", "SERVER NAME = sqlite:/tmp\r\n", "SERVER NAME is empty"},
        {"wrong password", settings(QString(), secret), cf::test::refusedLoginText().data()},
        {"unreachable store", "SERVER NAME=sqlite:/nonexistent/store\r\nUSER NAME=TORVA\r\nPASSWORD=wrong-secret-pw\r\n", "does not exist"},
    };
    // The rows share one loaded module, so each failed attempt must leave it closed and ready for
    // the next.
    for (const auto &c : cases) {
        const QString e = errorOf([&] { shell::DBSyncXE(c.text); });
        EXPECT_TRUE(e.contains(QLatin1String(c.expected))) << c.name << ": " << qPrintable(e);
        EXPECT_FALSE(e.contains(secret)) << c.name;
        EXPECT_FALSE(Global_Library->DBXConnection.isOpen()) << c.name;
    }
    EXPECT_TRUE(errorOf([] { shell::SetEmpresa(1); }).contains(QLatin1String("not open")));
}

// A password that is also part of other words in an error text leaves those words whole.
TEST_F(ModuleTest, PasswordMaskLeavesOtherWordsWhole)
{
    const QString e = errorOf([&] {
        shell::DBSyncXE("SERVER NAME=sqlite:/nonexistent/torva-store\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\n");
    });
    // The password occurs twice in this message, both times inside torva-store. Replacing plain
    // substrings would spoil the path and the hint that the operator needs.
    EXPECT_TRUE(e.contains(QLatin1String("\"/nonexistent/torva-store\" does not exist (create it with torva-store)"))) << qPrintable(e);
    EXPECT_FALSE(e.contains(QLatin1String("***"))) << qPrintable(e);
}

// The server's log of this run (./test.sh's cluster), from `from` on; empty when it cannot be read.
QByteArray serverLogFrom(qint64 from)
{
    QFile log(qEnvironmentVariable("CF_TEST_PG_DIR") + QStringLiteral("/server.log"));
    // With the variable unset the path would be /server.log at the root, so that case is ruled out
    // before opening.
    if (qEnvironmentVariableIsEmpty("CF_TEST_PG_DIR") || !log.open(QIODevice::ReadOnly)) return {};
    log.seek(from);
    return log.readAll();
}

TEST_F(ModuleTest, ServerLoginAndRoleFailuresEndInClearErrors)
{
    if (store.backend() != Backend::PostgreSQL) GTEST_SKIP() << "PostgreSQL logins and the host role";
    // An empty directory given as the host makes the PostgreSQL client look for a socket file that
    // is not there. The connection fails locally, without depending on a network address.
    QTemporaryDir noServer;
    QUrl down(store.serverName());
    down.setQuery(QStringLiteral("host=") + noServer.path());
    // The process id makes this value specific to the run, so a match in the log cannot be left
    // over from another one.
    const QString roleSecret = QStringLiteral("role-secret-%1").arg(QCoreApplication::applicationPid());
    const QString savedRolePassword = moduleSettings().rolePassword;
    // Taken before the first attempt, so that only log lines written from here on are searched.
    const qint64 logStart = QFileInfo(qEnvironmentVariable("CF_TEST_PG_DIR") + QStringLiteral("/server.log")).size();

    const struct {
        const char *name;
        QString server, user, password, rolePassword;
        const char *expected;
        bool leftOpen; // a failed login closes the connection; a failed set-up step leaves it open
    } cases[] = {
        {"server down", down.toString(), QStringLiteral("TORVA"), QStringLiteral("login-secret-1"), test::kRolePassword,
         "Cannot connect to PostgreSQL", false},
        {"wrong password", store.serverName(), QStringLiteral("TORVA"), QStringLiteral("login-secret-2"), test::kRolePassword,
         "password authentication failed", false},
        {"user without the role", store.serverName(), QStringLiteral("VISITANTE"), QStringLiteral("visitante"), test::kRolePassword,
         "not granted", true},
        {"wrong role password", store.serverName(), QStringLiteral("OPERADOR"), QStringLiteral("operador"), roleSecret,
         "invalid password for role", true},
        // The operator is told where the role password comes from.
        {"wrong role password, its source", store.serverName(), QStringLiteral("OPERADOR"), QStringLiteral("operador"),
         roleSecret, "(the role password comes from ", true},
        {"no role password", store.serverName(), QStringLiteral("OPERADOR"), QStringLiteral("operador"), QString(),
         "The role password is not configured: set CF_ROLE_PASSWORD or role_password", true},
    };
    for (const auto &c : cases) {
        moduleSettings().rolePassword = c.rolePassword;
        const QString text = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\nDEFAULT COMPANY=1\r\n")
                                 .arg(c.server, c.user, c.password);
        const QString e = errorOf([&] { shell::DBSyncXE(text.toLatin1()); });
        EXPECT_TRUE(e.contains(QLatin1String(c.expected))) << c.name << ": " << qPrintable(e);
        EXPECT_FALSE(e.contains(c.password)) << c.name;
        // An empty string is contained in every string, so the row without a role password would
        // fail this check for no reason.
        if (!c.rolePassword.isEmpty()) {
            EXPECT_FALSE(e.contains(c.rolePassword)) << c.name;
        }
        EXPECT_EQ(Global_Library->DBXConnection.isOpen(), c.leftOpen) << c.name;
        // The next calls fail too, with an error and no crash: nothing of the host's data is reachable.
        if (c.leftOpen) {
            // The connection is open here, so the failure comes from the missing rights and not
            // from a closed connection.
            EXPECT_THROW(GetConfiguracao(Global_Library->DBXConnection, QStringLiteral("CODIGO_EMPRESA")), Error) << c.name;
        } else {
            EXPECT_TRUE(errorOf([] { shell::SetEmpresa(1); }).contains(QLatin1String("not open"))) << c.name;
        }
    }
    moduleSettings().rolePassword = savedRolePassword;

    // The server logs a failed statement with its text: the role password is never in it.
    const QByteArray log = serverLogFrom(logStart);
    if (!log.isEmpty()) {
        // Shows that the log did record the failed role statement; without that, the two absences
        // checked next would prove nothing.
        EXPECT_TRUE(log.contains("invalid password for role"));
        EXPECT_FALSE(log.contains(roleSecret.toUtf8()));
        EXPECT_FALSE(log.contains(test::kRolePassword.toUtf8()));
    }
}

TEST_F(ModuleTest, ModalOpeningChecksTheClocks)
{
    shell::DBSyncXE(settings());
    // A day apart: the warning, no screen.
    setLocalClock([] { return QDateTime::currentDateTime().addDays(1); });
    shell::Ex_F_ClassificacaoFinalPesagem(true);
    // ASSERT and not EXPECT, because the next lines index the first entry.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
    EXPECT_TRUE(F_ClassificacaoFinalPesagem.isNull());

    // Within the tolerance the screen is shown modally and released afterwards.
    setLocalClock([] { return QDateTime::currentDateTime().addSecs(-(2 * 3600 + 3500)); });
    bool shown = false;
    closeModalSoon(&shown);
    shell::Ex_F_ClassificacaoFinalPesagem(true);
    EXPECT_TRUE(shown);
    // Still the one warning from the first opening: the second added none.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(F_ClassificacaoFinalPesagem.isNull());
}

TEST_F(ModuleTest, NonModalOpeningsSkipTheClockAndKeepTheLatestScreen)
{
    shell::DBSyncXE(settings());
    // A day apart would raise the warning in a modal opening, so the empty dialog list checked
    // below shows that the comparison was skipped.
    setLocalClock([] { return QDateTime::currentDateTime().addDays(-1); });
    int created = 0;
    // Plain dialogs numbered by creation stand in for the real screen, so the object name tells
    // which opening a pointer refers to.
    setStationFactory([&created] {
        auto *d = new QDialog;
        d->setObjectName(QStringLiteral("screen%1").arg(++created));
        return d;
    });
    shell::Ex_F_ClassificacaoFinalPesagem(false);
    // A QPointer turns null when its object is deleted, which lets the test tell a hidden screen
    // from a destroyed one. The second opening moves the global pointer to the new screen while
    // the first stays visible.
    QPointer<QDialog> first = F_ClassificacaoFinalPesagem;
    shell::Ex_F_ClassificacaoFinalPesagem(false);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(F_ClassificacaoFinalPesagem->isVisible());
    EXPECT_EQ(F_ClassificacaoFinalPesagem->objectName(), QStringLiteral("screen2"));
    EXPECT_TRUE(dialogs.shown.empty());

    // Closing hides the screen; LibExit leaves it alone.
    first->close();
    EXPECT_FALSE(first.isNull());
    shell::LibExit();
    EXPECT_FALSE(F_ClassificacaoFinalPesagem.isNull());
    F_ClassificacaoFinalPesagem->close();
    // The unload after LibExit releases the screens.
    shell::unloadModule();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(F_ClassificacaoFinalPesagem.isNull());
}

TEST_F(ModuleTest, OpeningWithoutConnectionIsAnError)
{
    EXPECT_TRUE(errorOf([] { shell::Ex_F_ClassificacaoFinalPesagem(true); }).contains(QLatin1String("not open")));
}

TEST_F(ModuleTest, LibExitReleasesFormsThenTheDataModule)
{
    shell::DBSyncXE(settings());
    shell::LibExit();
    EXPECT_EQ(Global_Library, nullptr);
    // The text "unload form" is recorded only while Global_Library is still set, so this also
    // proves that the form step ran before the data module was released.
    EXPECT_EQ(order, (QStringList{QStringLiteral("load form"), QStringLiteral("unload form")}));
    // After LibExit there is no data module to connect, and the call must answer with an error
    // that names LibExit.
    const QString e = errorOf([this] { shell::DBSyncXE(settings()); });
    EXPECT_TRUE(e.contains(QLatin1String("LibExit"))) << qPrintable(e);
    // The field maps live until the library is unloaded.
    EXPECT_NE(MapaPeso, nullptr);
}

TEST_F(ModuleTest, UnreadableModuleSettingsAreRaisedByDBSyncXE)
{
    // SetUp has already loaded the module, so it is taken down first; the new settings path
    // matters only to a fresh load.
    shell::LibExit();
    shell::unloadModule();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[module]\nrole_password=very-secret-role\n");
    f.close();
    // Read permission for others is added to a file that holds a role password. The error expected
    // below names the file but not its content.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    qputenv("CF_MODULE_SETTINGS", path.toUtf8());
    shell::loadModule(); // still loads
    // The variable is put back before DBSyncXE runs, yet the error still names the temporary file:
    // the problem was found during the load and kept until the connect.
    qputenv("CF_MODULE_SETTINGS", "/nonexistent/module.ini");
    ASSERT_NE(Global_Library, nullptr);
    const QString e = errorOf([this] { shell::DBSyncXE(settings()); });
    EXPECT_TRUE(e.contains(path)) << qPrintable(e);
    EXPECT_FALSE(e.contains(QLatin1String("very-secret-role")));
}
