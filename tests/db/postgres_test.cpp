// PostgreSQL backend: statement translation, session set-up with the host role, bad logins,
// parameter types, and the dialect's own statements (these last run on every test backend).

#include "db/dialect.h"
#include "db/role_set_up.h"
#include "db/query.h"
#include "hoststore.h"
#include "shell/server_routines.h"
#include "support/test_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

namespace {

// Tests the PostgreSQL side from plain text translation up to building a whole store. The dialect
// tests compare strings and need no server. The DialectStatements tests run on whichever backend
// the suite is registered for, and the others skip themselves unless that is PostgreSQL. Session
// tests log in as an ordinary user, take on the host role with a proof of its password, and then
// check rights, identity and error texts. The last test creates, replaces and drops a database of
// its own under a server-wide lock.
#define REQUIRE_POSTGRES()                                                                                                 \
    if (test::testBackend() != Backend::PostgreSQL) GTEST_SKIP() << "runs in the postgresql registration of this suite"

// Reads the first field of the first row as text, so counts are compared as strings such as "170".
// Errors from open pass through to the caller, which the EXPECT_THROW checks rely on.
QString runScalar(Database &db, const QString &sql)
{
    Query q(db, sql);
    q.open();
    return q.field(0).asString();
}

void runStatement(Database &db, const QString &sql)
{
    Query q(db, sql);
    q.exec();
}

// Runs the module's own role step on a new query of the given session, so the tests go through the
// same code as the host.
void enableRole(Database &db, const QString &rolePassword)
{
    Query q(db);
    cf::enableRole(q, rolePassword);
}

} // namespace

TEST(PostgresDialect, TranslatesOracleSpellings)
{
    // The dialect is created without a connection, so this test also runs where no PostgreSQL
    // server is present.
    const auto d = Dialect::create(Backend::PostgreSQL);
    struct Case { const char *oracle; const char *postgres; };
    // DECODE becomes CASE with IS NOT DISTINCT FROM because DECODE treats two nulls as equal,
    // which = would not. Without a default there is no ELSE, so the result is null. Commas and
    // brackets inside a literal such as 'x,)' must not split the arguments. Upper-case quoted
    // names turn to lower case because PostgreSQL folds unquoted names that way. A subquery in
    // FROM without an alias gets cf_sub1; one that has an alias, or stands inside IN, gets none.
    const Case cases[] = {
        {"select TORVA.PKG_TORVA.Get_Empresa EMPRESA from dual", "select torva.pkg_torva_get_empresa() EMPRESA from dual"},
        {"select torva.pkg_torva.get_empresa() E from dual", "select torva.pkg_torva_get_empresa() E from dual"},
        {"SELECT SYSDATE \"Data\" FROM DUAL", "SELECT oracle.sysdate() \"Data\" FROM DUAL"},
        {"select user \"USER\" from dual", "select oracle.\"user\"() \"user\" from dual"},
        {"SET X = TRIM(USER) , D = SYSDATE", "SET X = TRIM(oracle.\"user\"()) , D = oracle.sysdate()"},
        // Literals, comments, parameters and longer names keep their words.
        {"SELECT 'SYSDATE USER' A, USERNAME, :USER, T.SYSDATE /* USER */ FROM T -- SYSDATE",
         "SELECT 'SYSDATE USER' A, USERNAME, :USER, T.SYSDATE /* USER */ FROM T -- SYSDATE"},
        // Upper-case quoted names are the unquoted names; mixed case stays.
        {"SELECT RPAD(\"NUMERO_LOTE\", 10) AS X1, \"Data\" FROM T", "SELECT RPAD(\"numero_lote\", 10) AS X1, \"Data\" FROM T"},
        {"WHERE C = DECODE(:C,0,R.C,:C)", "WHERE C = (CASE WHEN (:C) IS NOT DISTINCT FROM (0) THEN R.C ELSE :C END)"},
        {"DECODE(A, 1, 'x,)', DECODE(B, 2, 'y', 'z'))",
         "(CASE WHEN (A) IS NOT DISTINCT FROM (1) THEN 'x,)' ELSE (CASE WHEN (B) IS NOT DISTINCT FROM (2) THEN 'y' ELSE 'z' END) END)"},
        {"DECODE(A, 1, 'a', 2, 'b')", "(CASE WHEN (A) IS NOT DISTINCT FROM (1) THEN 'a' WHEN (A) IS NOT DISTINCT FROM (2) THEN 'b' END)"},
        {"SELECT X1   FROM (SELECT T.* FROM (SELECT 1 X FROM DUAL ) T WHERE ORIGEM IN (1))",
         "SELECT X1   FROM (SELECT T.* FROM (SELECT 1 X FROM DUAL ) T WHERE ORIGEM IN (1)) cf_sub1"},
        {"SELECT * FROM (SELECT 1 FROM DUAL) WHERE 1 = 1", "SELECT * FROM (SELECT 1 FROM DUAL) cf_sub1 WHERE 1 = 1"},
        {"SELECT * FROM (SELECT 1 FROM DUAL) \"Q\"", "SELECT * FROM (SELECT 1 FROM DUAL) \"q\""},
        {"SELECT * FROM T WHERE A IN (SELECT 1 FROM DUAL)", "SELECT * FROM T WHERE A IN (SELECT 1 FROM DUAL)"},
    };
    for (const auto &c : cases) EXPECT_EQ(d->translate(QString::fromUtf8(c.oracle)), QString::fromUtf8(c.postgres)) << c.oracle;
}

TEST(PostgresDialect, RolePasswordIsNeverSent)
{
    const auto d = Dialect::create(Backend::PostgreSQL);
    EXPECT_EQ(d->roleChallenge(), QStringLiteral("SELECT NONCE, SALT, ROUNDS FROM oracle.role_challenge('torva_user')"));
    // The argument holds a quote, a backslash and a double quote, yet nothing of it reaches the
    // statement. The text has only the :role_proof parameter, to be filled from the nonce, salt
    // and rounds that the challenge returns.
    EXPECT_EQ(d->setRole(QStringLiteral("a'b\\c\"")), QStringLiteral("SELECT oracle.set_role('torva_user', :role_proof)"));
}

// The statements of every backend's dialect run on the test store.
TEST(DialectStatements, RunOnTheStore)
{
    TestStore store;
    Database &db = store.db();
    {
        Query set(db, db.dialect().setEmpresa());
        set.setFloat(QStringLiteral("empresa"), 1);
        set.exec();
    }
    // Neither insert binds ID_REGISTRO_ABATE_OCORRENCIA, so the statement or the store has to
    // supply it. Two distinct values for the same carcass show that the second row got a new key.
    for (int i = 0; i < 2; ++i) {
        Query ins(db, db.dialect().insertOccurrence());
        ins.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), 3).setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), 1 + i);
        ins.setString(QStringLiteral("BANDA"), QStringLiteral("A"));
        ins.exec();
    }
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(DISTINCT ID_REGISTRO_ABATE_OCORRENCIA) FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA "
                                          "WHERE ID_REGISTRO_ABATE = 3")).toInt(), 2);

    Query stamp(db, db.dialect().layoutStamp());
    stamp.setFloat(QStringLiteral("id_layout_exp"), 1);
    stamp.exec();
    EXPECT_FALSE(store.scalar(QStringLiteral("SELECT DATA_UTILIZACAO FROM TORVA_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 1")).isNull());

    // Second copy: a carcass not yet printed is marked printed; once printed, the copy is recorded.
    auto mark = [&] {
        // The statements are alternatives in a fixed order, and the loop stops at the first one
        // that changes a row. Without the break, the first call could mark the carcass as printed
        // and go straight on to record a second copy.
        for (const QString &sql : db.dialect().secondCopy()) {
            Query q(db, sql);
            q.setString(QStringLiteral("CRACHA"), QStringLiteral("0004XXXX"));
            q.setDate(QStringLiteral("DATA_ABATE"), test::demoDay());
            q.setFloat(QStringLiteral("CODIGO_EMPRESA"), 1);
            q.exec();
            if (q.rowsAffected() > 0) break;
        }
    };
    mark();
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT IMPRIMIU FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 4")).toInt(), 1);
    // Still null after the first call, so only the first alternative took effect. The second call
    // finds the carcass printed and falls through to the statement that records the copy.
    EXPECT_TRUE(store.scalar(QStringLiteral("SELECT SEGUNDA_VIA FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 4")).isNull());
    mark();
    Query r(db, QStringLiteral("SELECT SEGUNDA_VIA, USUARIO_SEGUNDA_VIA, DATA_IMP_SEGUNDA_VIA FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 4"));
    r.open();
    EXPECT_EQ(r.field(QStringLiteral("SEGUNDA_VIA")).asInteger(), 1);
    EXPECT_EQ(r.field(QStringLiteral("USUARIO_SEGUNDA_VIA")).asString(), QStringLiteral("TORVA"));
    // The store stamps the time itself, so the test allows up to a minute between that clock and
    // its own.
    EXPECT_LT(qAbs(r.field(QStringLiteral("DATA_IMP_SEGUNDA_VIA")).asDateTime().secsTo(QDateTime::currentDateTime())), 60);
}

// Texts that drivers tend to mangle: apostrophes and question marks in comments, record-layout
// expressions with quoted upper-case names over an unnamed subquery.
TEST(DialectStatements, OracleTextsGiveOracleResults)
{
    TestStore store;
    // The apostrophes in the comments must not open a literal, and the question marks must not
    // count as parameters. Either mistake would hide :X or shift its value.
    Query q(store.db(), QStringLiteral("SELECT /* it's? */ 'what?' AS A, :X AS B, RPAD(\"LOTE\", 6) AS X1, RPAD('|', 1) AS X1 "
                                       "-- don't?\n FROM (SELECT 'L-01' LOTE FROM DUAL)"));
    q.setString(QStringLiteral("X"), QStringLiteral("it's"));
    q.open();
    EXPECT_EQ(q.field(QStringLiteral("A")).asString(), QStringLiteral("what?"));
    EXPECT_EQ(q.field(QStringLiteral("B")).asString(), QStringLiteral("it's"));
    // Two columns share the alias X1, and the second is reached as X1_1. RPAD fills "L-01" to six
    // characters, so joining it with the '|' column gives "L-01  |" and proves that the blanks
    // survived.
    EXPECT_EQ(q.field(QStringLiteral("X1")).asString() + q.field(QStringLiteral("X1_1")).asString(), QStringLiteral("L-01  |"));
}

TEST(PostgresQuery, OracleFunctionsGiveOracleResults)
{
    // GTEST_SKIP returns from the function it stands in, so the macro belongs in the test body
    // itself, ahead of the store.
    REQUIRE_POSTGRES();
    TestStore store;
    struct Case { const char *expr; const char *expected; };
    // INSTR counts from 1, gives 0 when nothing is found, and with -1 searches back from the end,
    // so the last B of ABCABC is at 5. SUBSTR reads start 0 as 1 and -2 as two from the end, and
    // gives null past the end. 123456 does not fit 990D0, whose five places and sign make six
    // hashes.
    const Case cases[] = {
        {"TRIM(TO_CHAR(1234.5, '9G990D00', 'NLS_NUMERIC_CHARACTERS='',.'''))", "1.234,50"},
        {"TO_CHAR(1234.5, '9,990.00', 'NLS_NUMERIC_CHARACTERS='',.''')", " 1,234.50"},
        {"TO_CHAR(-3, 'FM990D0', 'NLS_NUMERIC_CHARACTERS='',.''')", "-3,0"},
        {"TO_CHAR(123456, '990D0', 'NLS_NUMERIC_CHARACTERS='',.''')", "######"},
        {"TO_CHAR(0.5)", ".5"},
        {"TO_CHAR(TRUNC(TO_TIMESTAMP('2024-09-16 17:05', 'YYYY-MM-DD HH24:MI')::timestamp), 'DD/MM/YYYY HH24:MI')", "16/09/2024 00:00"},
        {"INSTR('0001A/125', '/')", "6"},
        {"INSTR('ABCABC', 'B', -1)", "5"},
        {"INSTR('ABC', 'X')", "0"},
        {"SUBSTR('ABCDEF', 0, 2) || '|' || SUBSTR('ABCDEF', -2) || '|' || NVL(SUBSTR('ABC', 5), 'null')", "AB|EF|null"},
        {"NVL(NULL, 0) + 1", "1"},
        {"DECODE(2, 1, 'a', 2, 'b')", "b"},
        {"DECODE(NULL, NULL, 'both null', 'other')", "both null"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runScalar(store.db(), QStringLiteral("SELECT %1 AS R FROM DUAL").arg(QLatin1String(c.expr))), QString::fromUtf8(c.expected)) << c.expr;
}

TEST(PostgresSession, SetUpStepsEnableTheRoleAndKeepTheLoginUser)
{
    REQUIRE_POSTGRES();
    TestStore store;
    // A second session under an ordinary login. The store's own connection could not show the
    // effect of the role step.
    auto db = store.login(QStringLiteral("operador"), QStringLiteral("operador"));
    const QString table = QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE");
    // Before the set-up the login has none of the host role's rights.
    EXPECT_THROW(runScalar(*db, table), DbError);
    // The set-up runs in this session only: role first, then number and date settings, then the
    // company. The checks below must use the same connection, because all of it belongs to the
    // session.
    enableRole(*db, test::kRolePassword);
    runStatement(*db, db->dialect().setNls());
    Query company(*db, db->dialect().setEmpresa());
    company.setFloat(QStringLiteral("empresa"), 12);
    company.exec();
    // The same count that threw before the set-up now succeeds.
    EXPECT_EQ(runScalar(*db, table), QStringLiteral("170"));
    EXPECT_EQ(GetEmpresa(*db).toInt(), 12);
    // Taking the role changes current_user to torva_user, as the last check shows, but the module
    // must still report the person who logged in, in upper case as Oracle does.
    EXPECT_EQ(GetUsuario(*db), QStringLiteral("OPERADOR"));
    EXPECT_LT(qAbs(GetDataServidor(*db).secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(runScalar(*db, QStringLiteral("SELECT current_user")), QStringLiteral("torva_user"));
}

TEST(PostgresSession, BadLoginsAndRolesGiveClearErrors)
{
    REQUIRE_POSTGRES();
    TestStore store;
    QTemporaryDir noServer;
    QUrl down(store.serverName());
    // A host given as a directory makes the PostgreSQL client look for a socket there. The new
    // directory has none, so the connection fails without relying on an unused port.
    down.setQuery(QStringLiteral("host=") + noServer.path());

    // The role flag does two jobs: it says whether the case goes on to the role step after logging
    // in, and whether the connection should still be open after the error.
    struct Case { const char *what; QString server; const char *user; const char *password; bool role; const char *rolePassword; const char *expected; };
    const Case cases[] = {
        {"server down", down.toString(), "OPERADOR", "operador-secret", false, "", "Cannot connect to PostgreSQL"},
        {"wrong password", store.serverName(), "OPERADOR", "wrong-secret", false, "", "password authentication failed"},
        {"unknown user", store.serverName(), "NOBODY", "nobody-secret", false, "", "password authentication failed"},
        {"user without the role", store.serverName(), "VISITANTE", "visitante", true, "cf-role-test", "not granted"},
        {"wrong role password", store.serverName(), "OPERADOR", "operador", true, "role-secret", "invalid password for role"},
    };
    for (const auto &c : cases) {
        Database db;
        db.setDatabase(c.server);
        db.setUserName(QLatin1String(c.user));
        db.setPassword(QLatin1String(c.password));
        // Stays empty if nothing is thrown, and the check for the expected text then fails, so an
        // unexpected success is reported too.
        QString message;
        try {
            db.open();
            if (c.role) enableRole(db, QLatin1String(c.rolePassword));
        } catch (const Error &e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(QLatin1String(c.expected))) << c.what << ": " << message.toStdString();
        // The comparison is case-sensitive, so an error that names the user OPERADOR does not
        // count as showing a password spelled in lower case.
        EXPECT_FALSE(message.contains(QLatin1String(c.password))) << c.what;
        // Every message contains the empty text, so this check makes sense only for cases that
        // give a role password.
        if (*c.rolePassword) {
            EXPECT_FALSE(message.contains(QLatin1String(c.rolePassword))) << c.what;
        }
        // A failed login leaves the connection closed; a failed role step leaves it open and usable.
        EXPECT_EQ(db.isOpen(), c.role) << c.what;
        if (c.role) {
            // PostgreSQL refuses further statements in a transaction after one has failed. This
            // query shows that the failed role step did not leave the session in that state.
            EXPECT_EQ(runScalar(db, QStringLiteral("SELECT 1 FROM DUAL")), QStringLiteral("1")) << c.what;
        }
    }
}

TEST(PostgresSession, ErrorTextsCarryNoStatementExcerpt)
{
    REQUIRE_POSTGRES();
    TestStore store;
    try {
        // PostgreSQL adds an excerpt of the statement to such errors, and that would carry the
        // literal into logs and dialogs. The reason itself, "does not exist", has to remain
        // readable.
        runStatement(store.db(), QStringLiteral("SELECT no_such_function('statement-secret') FROM DUAL"));
        FAIL() << "expected an error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("does not exist"))) << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("statement-secret"))) << e.what();
    }
}

TEST(PostgresQuery, DatesAndNumbersKeepTheirValuesAndKinds)
{
    REQUIRE_POSTGRES();
    TestStore store;
    // The server's session clock in another zone must not shift a bound date-time.
    runStatement(store.db(), QStringLiteral("SET TIME ZONE 'America/Sao_Paulo'"));
    // A date-time with hours, minutes and seconds, so a zone shift of even one hour breaks the
    // equality check on D.
    const QDateTime at(QDate(2024, 9, 16), QTime(7, 5, 9));
    Query q(store.db(), QStringLiteral("SELECT :D AS D, :N AS N, COUNT(*) AS C, MAX(SEQUENCIA_ABATE) AS M, 1 AS L "
                                       "FROM TORVA_PEC.REGISTRO_ABATE WHERE DATA_ABATE = :DIA"));
    q.setDateTime(QStringLiteral("D"), at).setFloat(QStringLiteral("N"), 12.5).setDate(QStringLiteral("DIA"), test::demoDay());
    q.open();
    EXPECT_EQ(q.field(QStringLiteral("D")).asDateTime(), at);
    EXPECT_EQ(q.fieldKind(q.fieldIndex(QStringLiteral("D"))), FieldKind::DateTime);
    // 12.5 is exact in binary, so comparing for equality is correct here.
    EXPECT_EQ(q.field(QStringLiteral("N")).asFloat(), 12.5);
    // The day has 170 carcasses but its highest sequence number is 150, so the two aggregates
    // cannot be mixed up unnoticed.
    EXPECT_EQ(q.field(QStringLiteral("C")).asInteger(), 170);
    EXPECT_EQ(q.field(QStringLiteral("M")).asInteger(), 150);
    // Aggregates and literals are numbers without precision, as on the plant's server.
    for (const char *name : {"N", "C", "M", "L"}) EXPECT_EQ(q.fieldKind(q.fieldIndex(QLatin1String(name))), FieldKind::Bcd) << name;
}

TEST(PostgresStore, CreatesOnceAndReplacesOnRequest)
{
    REQUIRE_POSTGRES();
    QUrl server(qEnvironmentVariable("CF_TEST_PG"));
    hoststore::Options options;
    // The login is copied out of the URL before setUserInfo clears it below, so the addresses
    // built later carry no user or password.
    options.adminUser = server.userName();
    options.adminPassword = server.password();
    options.rolePassword = test::kRolePassword;
    options.workstation = test::kStation;
    options.today = test::demoDay();
    options.demoLogins = true;
    server.setUserInfo(QString());
    // The admin session stays on the postgres database, because PostgreSQL cannot drop a database
    // from a session connected to it.
    server.setPath(QStringLiteral("/postgres"));
    Database admin;
    admin.setDatabase(server.toString());
    admin.setUserName(options.adminUser);
    admin.setPassword(options.adminPassword);
    admin.setLockWaitMs(0); // the advisory lock below waits for other tests' role work
    admin.open();
    // Roles belong to the whole server: no other test creates them meanwhile.
    runStatement(admin, QStringLiteral("SELECT pg_advisory_lock(741100)"));
    // The process id gives each run its own database name, so runs side by side do not replace
    // each other's store.
    const QString name = QStringLiteral("cf_store_%1").arg(QCoreApplication::applicationPid());
    server.setPath(u'/' + name);
    const QString address = server.toString();
    try {
        hoststore::createPostgres(address, options);
        // Without replace, an existing store is refused rather than overwritten. The next call
        // sets replace and also turns the demo data off, so the count of 0 further down tells
        // whether the new store is in place.
        EXPECT_THROW(hoststore::createPostgres(address, options), Error);
        options.replace = true;
        options.demo = false;
        hoststore::createPostgres(address, options);
        {
            // The inner block ends this connection before the store is handed to createPostgres
            // again.
            Database db;
            db.setDatabase(address);
            db.setUserName(QStringLiteral("TORVA"));
            db.setPassword(QStringLiteral("torva"));
            db.open();
            EXPECT_EQ(runScalar(db, QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE")), QStringLiteral("0"));
            // Only test stores let a session choose the time SYSDATE gives.
            EXPECT_THROW(db.setServerClock([] { return QDateTime(test::demoDay(), QTime(8, 30)); }), DbError);
            // PostgreSQL lets any session set a custom setting, so this statement itself succeeds.
            // The refusal comes only when SYSDATE is read and finds a clock chosen by a session.
            runStatement(db, QStringLiteral("SELECT set_config('oracle.server_clock', '2024-09-16 08:30:00', false)"));
            EXPECT_THROW(runScalar(db, QStringLiteral("SELECT SYSDATE FROM DUAL")), DbError);
        }
        // A role password is required even though replace is still set.
        options.rolePassword.clear();
        EXPECT_THROW(hoststore::createPostgres(address, options), Error);
    } catch (const Error &e) {
        // Records the failure and carries on, so the unlock and the drop below still run when one
        // of the steps throws an Error.
        ADD_FAILURE() << e.what();
    }
    runStatement(admin, QStringLiteral("SELECT pg_advisory_unlock(741100)"));
    // IF EXISTS covers a run in which the database was never created, and FORCE ends sessions
    // still connected to it, which would otherwise block the drop.
    runStatement(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}
