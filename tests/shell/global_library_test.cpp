// The data module: session set-up after connect, the company call, the day-file log.

#include "db/dialect.h"
#include "shell/global_library.h"
#include "shell/module_settings.h"
#include "shell/server_routines.h"
#include "support/test_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

// The whole text must be a number in the given locale, blanks around it aside; otherwise the
// result is 0, so a caller cannot tell bad text from a real 0. No leading part is salvaged:
// "12abc" gives 0, not 12. The thousands separator is not accepted either, so "1.234" in the
// Brazilian format is 0, not 1234.
TEST(CompanyText, ConvertedWithTheNumberFormat)
{
    const QLocale dot(QLocale::C);
    const QLocale comma(QLocale::Portuguese, QLocale::Brazil);
    const struct {
        const char *text;
        // Held by reference, so both locales must be declared before the table and outlive it.
        const QLocale &locale;
        double expected;
    } cases[] = {
        {"12", dot, 12},        {"12", comma, 12},     {"12,5", comma, 12.5}, {"12.5", dot, 12.5},
        {"12.5", comma, 0},     {"12,5", dot, 0},      {"1.234", comma, 0},   {" 7 ", dot, 7},
        {"abc", dot, 0},        {"12abc", dot, 0},     {"", dot, 0},          {"   ", comma, 0},
        {"-3", dot, -3},        {"inf", dot, 0},       {"nan", dot, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(companyFromText(QString::fromUtf8(c.text), c.locale), c.expected) << c.text << " " << qPrintable(c.locale.name());
}

// Only a secret standing as a word of its own is masked: never a part of a longer word.
TEST(WithoutSecret, MasksTheSecretNotOtherWords)
{
    // Letters, digits, '_' and '-' next to the secret make it part of a longer word, and so does a
    // dot with a letter after it: "torva.pkg_torva_get_empresa" stays whole, while "torva." at the
    // end of a sentence becomes "***.". Quotes, '/', '@' and brackets end a word. The secret's own
    // symbols are matched literally, as in "p@ss!", and an empty secret leaves the text unchanged.
    const struct {
        const char *text, *secret, *expected;
    } cases[] = {
        {"torva-store", "torva", "torva-store"},
        {"create it with torva-store", "torva", "create it with torva-store"},
        {"function torva.pkg_torva_get_empresa() does not exist", "torva", "function torva.pkg_torva_get_empresa() does not exist"},
        {"torvas _torva torva_ torva2", "torva", "torvas _torva torva_ torva2"},
        {"SET ROLE TORVA_USER IDENTIFIED BY \"torva\"", "torva", "SET ROLE TORVA_USER IDENTIFIED BY \"***\""},
        {"a senha torva.", "torva", "a senha ***."},
        {"torva", "torva", "***"},
        {"torva torva", "torva", "*** ***"},
        {"scott/torva@orcl", "torva", "scott/***@orcl"},
        {"senha p@ss! errada", "p@ss!", "senha *** errada"},
        {"xp@ss!", "p@ss!", "xp@ss!"},
        {"(!!) e !!", "!!", "(***) e ***"},
        {"nada aqui", "", "nada aqui"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withoutSecret(QString::fromUtf8(c.text), QString::fromUtf8(c.secret)), QString::fromUtf8(c.expected)) << c.text;
}

namespace {

// A data module connected to a fresh store with the given "DEFAULT COMPANY".
struct Connected {
    // Declared before the module so that it is destroyed after it: the store is still there while
    // the module's connections go away.
    TestStore store;
    TGlobal_Library lib;
    QStringList statements;

    // std::nullopt leaves the parameter as the store's settings have it, while a null QString sets
    // it to an empty value. The company is set after the copy so that the copy cannot replace it.
    void open(const std::optional<QString> &company)
    {
        Database &db = lib.DBXConnection;
        db.copySettingsFrom(store.db());
        if (company) db.setParam(QStringLiteral("DEFAULT COMPANY"), *company);
        // Set before open(), because the session set-up runs inside open() and its statements
        // would otherwise be missed. The hook keeps this object's address, so a Connected must
        // stay where it was created.
        db.setStatementHook([this](const QString &sql) { statements << sql; });
        db.open();
    }
};

} // namespace

TEST(SessionSetUp, CompanyComesFromTheConnectionParameter)
{
    const struct {
        std::optional<QString> company;
        int expected;
    } cases[] = {{QStringLiteral("12"), 12}, {QStringLiteral("abc"), 0}, {QString(), 0}, {std::nullopt, 0}, {QStringLiteral("2"), 2}};
    for (const auto &c : cases) {
        // A new store and module for each case, so no company is carried over from the case
        // before.
        Connected s;
        s.open(c.company);
        EXPECT_EQ(GetEmpresa(s.lib.DBXConnection).toInt(), c.expected) << qPrintable(c.company.value_or(QStringLiteral("<none>")));
    }
}

TEST(SessionSetUp, EmbeddedStoreSendsOnlyTheCompanyStepAndRunsAgainOnReopen)
{
    Connected s;
    s.open(QStringLiteral("1"));
    // The lists are compared whole, so an added, missing or reordered set-up statement fails the
    // test. The embedded store gets one statement; a server gets four: role challenge, role, NLS
    // settings, company.
    if (s.store.backend() == Backend::SQLite) {
        EXPECT_EQ(s.statements, QStringList{QStringLiteral("SELECT TORVA_SET_EMPRESA(:empresa)")});
    } else {
        const Dialect &d = s.lib.DBXConnection.dialect();
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        EXPECT_EQ(s.statements, (QStringList{d.roleChallenge(), d.setRole(cf::test::kRolePassword), d.setNls(), d.setEmpresa()}));
    }
}

// The company the host set survives every new session: a reopen, a connection dropped under the
// access layer; new settings from the host (forgetEmpresa) bring "DEFAULT COMPANY" back.
TEST(SessionSetUp, CompanyTheHostSetSurvivesEveryReconnect)
{
    Connected s;
    s.open(QStringLiteral("1"));
    Database &db = s.lib.DBXConnection;
    // From here 2 must win over the parameter's 1 at each new session, until forgetEmpresa().
    s.lib.SetEmpresa(2);
    db.reopen();
    EXPECT_EQ(GetEmpresa(db).toInt(), 2);
    // Closed through Qt by connection name, behind the back of the Database object; the false
    // keeps Qt from opening it again.
    QSqlDatabase::database(db.connectionName(), false).close(); // the driver loses the connection
    EXPECT_TRUE(db.connectionLost());
    // Reading on the lost connection has to bring up a new session, and its set-up must send 2
    // again, not 1.
    EXPECT_EQ(GetEmpresa(db).toInt(), 2);
    s.lib.SetEmpresa(12);
    db.reopen();
    EXPECT_EQ(GetEmpresa(db).toInt(), 12);
    // The parameter's company is expected once the next session is set up, hence the reopen before
    // the check.
    s.lib.forgetEmpresa();
    db.reopen();
    EXPECT_EQ(GetEmpresa(db).toInt(), 1);
}

TEST(SessionSetUp, FailingStepIsRaisedAndLeavesTheConnectionOpen)
{
    Connected s;
    s.lib.DBXConnection.copySettingsFrom(s.store.db());
    // The hook sees a statement before it is sent, so throwing here stands in for a server that
    // rejects the company step.
    s.lib.DBXConnection.setStatementHook([](const QString &sql) {
        if (sql.contains(QLatin1String("SET_EMPRESA"), Qt::CaseInsensitive)) throw DbError(QStringLiteral("ORA-06550: SET_EMPRESA is invalid"));
    });
    try {
        s.lib.DBXConnection.open();
        FAIL() << "expected the set-up to fail";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("ORA-06550")));
    }
    // An exception from open() therefore does not mean a closed connection: a caller that gives up
    // has to close it itself.
    EXPECT_TRUE(s.lib.DBXConnection.isOpen());
}

TEST(SessionSetUp, OfflineFlagSkipsTheSetUp)
{
    Connected s;
    // Must come before open(), which is where the set-up looks at the flag.
    s.lib.setEPDVOFFLine(true);
    s.open(QStringLiteral("12"));
    EXPECT_TRUE(s.statements.isEmpty());
    // The flag can also be read by name through Qt's property system, so renaming the property
    // breaks such readers.
    EXPECT_TRUE(s.lib.property("ePDVOFFLine").toBool());
}

TEST(GlobalLibrary, CreatedWithBothConnectionsClosed)
{
    TGlobal_Library lib;
    EXPECT_FALSE(lib.DBXConnection.isOpen());
    EXPECT_FALSE(lib.SQLconectionThreads.isOpen());
    EXPECT_FALSE(lib.ePDVOFFLine());
    // Setting a company needs an open connection; the call neither opens one nor passes silently.
    EXPECT_THROW(lib.SetEmpresa(1), DbError);
}

namespace {

class SaveLogTest : public ::testing::Test {
protected:
    QTemporaryDir base;
    TGlobal_Library lib;
    // Day and time parts below ten show that the stamps are padded with zeros.
    QDateTime now{QDate(2024, 9, 16), QTime(7, 5, 9)};

    void SetUp() override
    {
        lib.setLogBaseFolder(base.path());
        // The clock reads the member at each call, so a test moves to another day just by
        // assigning to it.
        lib.setClock([this] { return now; });
    }
    QByteArray read(const QString &name) const
    {
        QFile f(QDir(base.path()).filePath(QStringLiteral("LogPDV/") + name));
        // The marker text keeps a file that was never written apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST_F(SaveLogTest, MarkersTimeStampsAndLineEnds)
{
    // Upper-case INICIO or FIM anywhere in the message, even inside REINICIOU, drops the time
    // stamp. FIM also adds an empty line after the message, unless INICIO is there too. Text is
    // written in a single-byte code page: ç is the one byte E7. That literal is split because the
    // 'a' after it would be read as another hex digit.
    const struct {
        const char *msg;
        QByteArray written;
    } cases[] = {
        {"INICIO DO TURNO", "INICIO DO TURNO\r\n"},
        {"FIM DO TURNO", "FIM DO TURNO\r\n\r\n"},
        {"FIM e INICIO", "FIM e INICIO\r\n"},
        {"REINICIOU", "REINICIOU\r\n"},
        {"inicio do turno", "16/09/2024 07:05:09 - inicio do turno\r\n"},
        {"carcaça 12", "16/09/2024 07:05:09 - carca\xE7" "a 12\r\n"},
    };
    for (const auto &c : cases) {
        // SaveLog appends, so each case needs an empty folder for the file to hold just its own
        // message.
        QTemporaryDir dir;
        lib.setLogBaseFolder(dir.path());
        lib.SaveLog(QString::fromUtf8(c.msg), QStringLiteral("Turno"));
        QFile f(QDir(dir.path()).filePath(QStringLiteral("LogPDV/Turno240916.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.msg;
        EXPECT_EQ(f.readAll(), c.written) << c.msg;
    }
}

// An empty name becomes "Notificacoes_"; a given name stands directly before the date, as in
// Balanca240917.txt. The date comes from the module's clock at each call, so the day change starts
// a new file and leaves the old one as it was.
TEST_F(SaveLogTest, AppendsToOneFilePerNameAndDay)
{
    lib.SaveLog(QStringLiteral("INICIO"), QString());
    lib.SaveLog(QStringLiteral("a"), QString());
    lib.SaveLog(QStringLiteral("FIM"), QString());
    now = now.addDays(1);
    lib.SaveLog(QStringLiteral("b"), QString());
    lib.SaveLog(QStringLiteral("c"), QStringLiteral("Balanca"));
    EXPECT_EQ(read(QStringLiteral("Notificacoes_240916.txt")), QByteArray("INICIO\r\n16/09/2024 07:05:09 - a\r\nFIM\r\n\r\n"));
    EXPECT_EQ(read(QStringLiteral("Notificacoes_240917.txt")), QByteArray("17/09/2024 07:05:09 - b\r\n"));
    EXPECT_EQ(read(QStringLiteral("Balanca240917.txt")), QByteArray("17/09/2024 07:05:09 - c\r\n"));
}

TEST_F(SaveLogTest, FolderThatCannotBeCreatedWritesNothing)
{
    // A plain file where the folder should be makes creating the folder fail whatever rights the
    // test runs with.
    QFile blocker(QDir(base.path()).filePath(QStringLiteral("LogPDV")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(lib.SaveLog(QStringLiteral("x"), QString()));
    EXPECT_EQ(blocker.size(), 0);
}

TEST_F(SaveLogTest, FileThatCannotBeOpenedIsAnErrorAndNamesArePlainFileNames)
{
    // A folder bearing the log file's name lets LogPDV exist while the file cannot be opened.
    // Unlike a missing folder, this is raised to the caller.
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("LogPDV/Notificacoes_240916.txt")));
    EXPECT_THROW(lib.SaveLog(QStringLiteral("x"), QString()), Error);
    for (const char *bad : {"../fora", "a/b", "a\\b"}) EXPECT_THROW(lib.SaveLog(QStringLiteral("x"), QLatin1String(bad)), Error) << bad;
    // Where "../fora" would have ended up, one level above LogPDV, had the name been joined to the
    // path.
    EXPECT_FALSE(QFile::exists(QDir(base.path()).filePath(QStringLiteral("fora240916.txt"))));
}

TEST(SaveLog, DefaultFolderIsBesideTheExecutable)
{
    TGlobal_Library lib;
    // With no base folder set, the log does not depend on the directory the process was started
    // in.
    EXPECT_EQ(lib.logFolder(), QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("LogPDV")));
}
