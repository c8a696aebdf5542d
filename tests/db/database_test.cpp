// Connections: backend choice, embedded logins, host effects, bad server names.

#include "db/database.h"
#include "db/dialect.h"
#include "db/query.h"
#include "support/test_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

TEST(Database, ServerNameChoosesTheBackend)
{
    EXPECT_EQ(parseServerName(QStringLiteral("sqlite:/tmp/x")).backend, Backend::SQLite);
    EXPECT_EQ(parseServerName(QStringLiteral("sqlite:/tmp/x")).location, QStringLiteral("/tmp/x"));
    EXPECT_EQ(parseServerName(QStringLiteral("postgresql://localhost:5432/torva")).backend, Backend::PostgreSQL);
    EXPECT_EQ(parseServerName(QStringLiteral("PLANT_PROD")).backend, Backend::Oracle);
    for (const char *bad : {"", "   ", "sqlite:", "postgresql://host", "mysql://x/y"})
        EXPECT_THROW(parseServerName(QLatin1String(bad)), ConnectionError) << bad;
}

TEST(Database, MissingOrIncompleteFolderCreatesNothing)
{
    QTemporaryDir tmp;
    // Only the path is built here; the folder itself is not created, so its absence after open()
    // shows that open() did not make it.
    const QString missing = tmp.filePath(QStringLiteral("nope"));
    Database db;
    db.setDatabase(QStringLiteral("sqlite:") + missing);
    EXPECT_THROW(db.open(), ConnectionError);
    EXPECT_FALSE(QDir(missing).exists());
    EXPECT_FALSE(db.isOpen());

    // The second case has a folder but no store in it. SQLite creates a missing database file when
    // it opens one, so the folder must still be empty after the refusal.
    const QString empty = tmp.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    db.setDatabase(QStringLiteral("sqlite:") + empty);
    EXPECT_THROW(db.open(), ConnectionError);
    EXPECT_TRUE(QDir(empty).isEmpty());
}

// The address's query goes to libpq only as its TLS settings: a parameter the module would drop, or a
// value the driver would split, is refused before anything is sent (and before a password could be).
TEST(Database, PostgresAddressParametersAreTlsSettingsOnly)
{
    // Each case pairs an address query with the words the refusal must contain, so that a refusal
    // for some other reason does not pass. The escapes are decoded before the check: %20 becomes a
    // blank, and require%3Bpassword%3Dx becomes require;password=x, whose ';' is what gets it
    // refused.
    const struct {
        const char *query;
        const char *why; // in the refusal
    } cases[] = {
        {"?sslmode=verify-full&application_name=x", "the parameter \"application_name\""},
        {"?sslmode=verify-full&sslrootcert=/etc/ca%20file.crt", "sslrootcert \"/etc/ca file.crt\" has blanks"},
        {"?sslmode=require%3Bpassword%3Dx", "sslmode \"require;password=x\" has blanks, quotes or ';'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        Database db;
        // The .invalid domain is reserved and never resolves, so this address cannot reach a real
        // server.
        db.setDatabase(QStringLiteral("postgresql://db.invalid:5432/torva") + QLatin1String(c.query));
        db.setUserName(QStringLiteral("u"));
        db.setPassword(QStringLiteral("secret-pw"));
        try {
            db.open();
            // ADD_FAILURE records the miss and lets the remaining cases run, where FAIL would
            // leave the test at once.
            ADD_FAILURE() << "expected a refusal";
        } catch (const ConnectionError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.why))) << e.what();
            // The message may reach a screen or a log, so the password set above must not appear
            // in it.
            EXPECT_FALSE(e.message().contains(QStringLiteral("secret-pw")));
        }
        EXPECT_FALSE(db.isOpen());
    }
}

// Relies on a Qt without the QOCI driver where the tests run: the name parses as Oracle, and
// open() must then name the driver it lacks.
TEST(Database, OracleWithoutDriverSaysSo)
{
    Database db;
    db.setDatabase(QStringLiteral("PLANT_PROD"));
    db.setUserName(QStringLiteral("u"));
    db.setPassword(QStringLiteral("secret-pw"));
    try {
        db.open();
        FAIL() << "expected an error";
    } catch (const ConnectionError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("QOCI"))) << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("secret-pw")));
    }
}

TEST(Database, EmbeddedLoginChecksTheHashedPassword)
{
    TestStore store;
    // The user name is given in lower case here and in capitals below; both have to reach the same
    // login.
    EXPECT_NO_THROW(store.connect(QStringLiteral("operador"), QStringLiteral("operador")));
    try {
        // The user exists, so it is the password that fails, and the error must not repeat it. An
        // unknown user is tried separately below.
        store.connect(QStringLiteral("OPERADOR"), QStringLiteral("wrong-secret"));
        FAIL() << "expected a login error";
    } catch (const ConnectionError &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("wrong-secret")));
    }
    EXPECT_THROW(store.connect(QStringLiteral("NOBODY"), QStringLiteral("x")), ConnectionError);
    // Nothing in the embedded store holds a password in the clear (the server keeps its own logins).
    if (store.backend() == Backend::SQLite) {
        EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA.DB_LOGIN WHERE DIGEST = 'operador' OR SALT = 'operador'")).toInt(), 0);
    }
}

TEST(Database, EmbeddedStoreWithoutLoginsRefusesEveryLogin)
{
    // With false the store is made without its demo data. The login that succeeds next shows that
    // the later refusals come from the emptied table and not from a store that never had logins.
    TestStore store(false);
    if (store.backend() != Backend::SQLite) GTEST_SKIP() << "the server keeps its own logins";
    // A store without demo data still has the logins.
    EXPECT_NO_THROW(store.login(QStringLiteral("TORVA"), QStringLiteral("torva")));
    store.exec(QStringLiteral("DELETE FROM TORVA.DB_LOGIN"));
    // Covers a login that worked a moment ago, the same user with an empty password, both empty,
    // and a user that never existed. An empty login table must not be read as needing no login.
    const struct {
        const char *user, *password;
    } cases[] = {{"TORVA", "torva"}, {"TORVA", ""}, {"", ""}, {"QUALQUER", "coisa"}};
    for (const auto &c : cases) {
        try {
            store.login(QLatin1String(c.user), QLatin1String(c.password));
            ADD_FAILURE() << "login accepted: " << c.user << "/" << c.password;
        } catch (const ConnectionError &e) {
            // ORA-01017 is Oracle's code for an invalid user name or password, which the embedded
            // store has to give as well.
            EXPECT_TRUE(e.message().contains(QLatin1String("ORA-01017"))) << e.what();
        }
    }
}

// Uses two connections to one store: company 12 is set on the first, and the second must still
// read 0, so the value belongs to the session and not to the stored data.
TEST(Database, SessionCompanyAndUserAreSessionState)
{
    TestStore store;
    auto other = store.connect(QStringLiteral("OPERADOR"), QStringLiteral("operador"));
    Query set(store.db(), store.db().dialect().setEmpresa());
    set.setFloat(QStringLiteral("empresa"), 12);
    set.exec();
    Query get(store.db(), sql::getEmpresa);
    get.open();
    EXPECT_EQ(get.field(QStringLiteral("EMPRESA")).asInteger(), 12);
    Query get2(*other, sql::getEmpresa);
    get2.open();
    EXPECT_EQ(get2.field(QStringLiteral("EMPRESA")).asInteger(), 0);
    Query user(*other, sql::currentUser);
    user.open();
    EXPECT_EQ(user.field(QStringLiteral("USER")).asString(), QStringLiteral("OPERADOR"));
    Query now(*other, sql::serverTime);
    now.open();
    // Compares the store's clock with this machine's in either direction: 4 seconds apart passes,
    // 5 fails. On a server the two clocks have to agree.
    EXPECT_LT(qAbs(now.field(QStringLiteral("Data")).asDateTime().secsTo(QDateTime::currentDateTime())), 5);
}

TEST(Database, ClassifyingARecordStampsTimeUserAndBadgeSuffix)
{
    TestStore store;
    // A connection of its own as OPERADOR, because the user name stamped on the record is compared
    // with that login below.
    auto op = store.connect(QStringLiteral("OPERADOR"), QStringLiteral("operador"));
    // Sets nothing but CLASSIFICADO, so the time, the user and the badge suffix read back below
    // must have been filled in beneath this statement. For record 5 the badge ends in /5.
    Query u(*op, QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 1 WHERE ID_REGISTRO_ABATE = :ID"));
    u.setFloat(QStringLiteral("ID"), 5);
    u.exec();
    Query r(*op, QStringLiteral("SELECT DATA_CLASSIFICACAO, USUARIO_CLASSIFICACAO, CRACHA FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 5"));
    r.open();
    EXPECT_TRUE(r.field(QStringLiteral("DATA_CLASSIFICACAO")).asDateTime().isValid());
    EXPECT_EQ(r.field(QStringLiteral("USUARIO_CLASSIFICACAO")).asString(), QStringLiteral("OPERADOR"));
    EXPECT_EQ(r.field(QStringLiteral("CRACHA")).asString(), QStringLiteral("000520240916A/5"));
}

TEST(Database, TransactionRollsBackUnlessCommitted)
{
    TestStore store;
    {
        // Goes out of scope without a commit, and its destructor has to undo the update. The inner
        // braces matter: the value is read only after the transaction has ended.
        Transaction t(store.db());
        store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1 WHERE ID_REGISTRO_ABATE = 1"));
    }
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT IMPRIMIU FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 1")).toInt(), 0);
    {
        // The same update with a commit: the destructor that runs afterwards must leave the
        // committed 1 in place.
        Transaction t(store.db());
        store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1 WHERE ID_REGISTRO_ABATE = 1"));
        t.commit();
    }
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT IMPRIMIU FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 1")).toInt(), 1);
}

TEST(Dialect, OracleTextsAreVerbatim)
{
    // Creating the dialect alone needs no connection, so these texts are checked without an Oracle
    // server or driver.
    const auto d = Dialect::create(Backend::Oracle);
    EXPECT_EQ(d->setNls(), QStringLiteral("BEGIN TORVA.SET_NLS_PARAMETERS; END;"));
    EXPECT_EQ(d->setEmpresa(), QStringLiteral("BEGIN TORVA.PKG_TORVA.SET_EMPRESA(:empresa); END;"));
    EXPECT_EQ(d->setRole(QStringLiteral("pw")), QStringLiteral("SET ROLE TORVA_USER IDENTIFIED BY \"pw\""));
    // The password stands between double quotes, so one inside it would end it early: a" x would
    // give IDENTIFIED BY "a" x". It has to be refused, not sent.
    EXPECT_THROW(d->setRole(QStringLiteral("a\" x")), DbError);
    // SYSDATE and dual are Oracle's own words, so translate must hand the statement back
    // unchanged.
    EXPECT_EQ(d->translate(QStringLiteral("select SYSDATE from dual")), QStringLiteral("select SYSDATE from dual"));
    // Saves of one lot wait for each other on the lot's row; the carcass row is locked as read.
    EXPECT_EQ(d->saveLock(), QStringLiteral("SELECT ID_LOTE_ABATE FROM TORVA_PEC.LOTE_ABATE WHERE ID_LOTE_ABATE = :ID_LOTE_ABATE FOR UPDATE"));
    // The leading blank belongs to the text, as it is a clause to put after a SELECT.
    EXPECT_EQ(d->rowLock(), QStringLiteral(" FOR UPDATE"));
}
