// Access layer on the embedded store: parameters, typed reads, Oracle functions, errors.

#include "db/dialect.h"
#include "db/query.h"
#include "db/sqlparams.h"
#include "station/station_sql.h"
#include "support/test_store.h"

#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

// The quoted ':not1', the quoted identifier and both comment styles hide what looks like a
// parameter, and the colons in := and y::int are operators that must not start a name.
TEST(SqlParams, SkipsLiteralsCommentsAndAssignments)
{
    const QString sql = QStringLiteral(
        "SELECT ':not1', \"A:not2\" /* :not3 */ -- :not4\n"
        "FROM T WHERE A = :one AND B = :Two AND C = :one BEGIN x := 1; y::int; END; :três");
    // names() gives each name once, in order of first appearance and in the case it was written,
    // while scan() keeps every occurrence. Here one, Two, one, três gives three names but four
    // entries, and the accented ê stays part of its name.
    const QStringList names = sqlparams::names(sql);
    EXPECT_EQ(names, (QStringList{QStringLiteral("one"), QStringLiteral("Two"), QStringLiteral("três")}));
    EXPECT_EQ(sqlparams::scan(sql).size(), 4u);
}

TEST(SqlParams, ApostropheInsideCommentDoesNotHideLaterParameters)
{
    // The apostrophes in it's and don't have no partner. A scanner that took the first for the
    // start of a string would swallow :a. The line break ends the second comment, so :b after it
    // still counts.
    const QString sql = QStringLiteral("SELECT 1 /* it's */ FROM DUAL WHERE :a = 1 -- don't\n AND :b = 2");
    EXPECT_EQ(sqlparams::names(sql), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(Query, ParameterInsideStringLiteralIsNotBound)
{
    TestStore store;
    Query q(store.db(), QStringLiteral("SELECT ':CRACHA' AS T, :X AS X FROM DUAL"));
    // Only :X is left as a parameter, so asking for CRACHA throws instead of handing back
    // something that would never reach the statement.
    ASSERT_EQ(q.params().size(), 1u);
    EXPECT_THROW(q.param(QStringLiteral("CRACHA")), DbError);
    // Parameter lookup ignores case: the statement says :X and the value is set as x. The column
    // read further down as x works the same way.
    q.setString(QStringLiteral("x"), QStringLiteral("ok"));
    q.open();
    EXPECT_EQ(q.field(QStringLiteral("T")).asString(), QStringLiteral(":CRACHA"));
    EXPECT_EQ(q.field(QStringLiteral("x")).asString(), QStringLiteral("ok"));
}

TEST(Query, OracleFunctionsGiveOracleResults)
{
    TestStore store;
    // A row leaves type at Unknown when the value itself tells how to bind it. The date rows name
    // DateTime because they would otherwise be bound as text.
    struct Case { const char *expr; QVariant x; const char *expected; DataType type = DataType::Unknown; };
    // Each row pins one Oracle rule. DECODE without a match or default gives null, read as empty
    // text (3 against 1 and 2). SUBSTR takes position 0 as 1 and counts a negative one from the
    // end. RPAD also cuts: 'ABCDE' to 3 is 'ABC'. HH is the twelve-hour clock, so 17:05 prints as
    // 05:05, while HH24 keeps 07.
    const Case cases[] = {
        {"DECODE(:x, 0, 'zero', 'other')", 0.0, "zero"},
        {"DECODE(:x, 0, 'zero', 'other')", 5.0, "other"},
        {"DECODE(:x, 1, 'a', 2, 'b')", 3.0, ""},
        {"NVL(:x, 'empty')", QVariant(), "empty"},
        {"NVL(:x, 'empty')", QStringLiteral("v"), "v"},
        {"REPLACE('0001A/125', '/' || 125, '')", QVariant(), "0001A"},
        {"'/' || 125", QVariant(), "/125"},
        {"SUBSTR('ABCDEF', 0, 2)", QVariant(), "AB"},
        {"SUBSTR('ABCDEF', -2)", QVariant(), "EF"},
        {"LENGTH('ABCD')", QVariant(), "4"},
        {"RPAD('ABCDE', 3)", QVariant(), "ABC"},
        {"RPAD('AB', 4) || '|'", QVariant(), "AB  |"},
        {"TO_CHAR(:x, 'HH24:MI:SS')", QDateTime(QDate(2024, 9, 16), QTime(7, 5, 9)), "07:05:09", DataType::DateTime},
        {"TO_CHAR(:x, 'DD/MM/YYYY HH:MI')", QDateTime(QDate(2024, 9, 16), QTime(17, 5, 9)), "16/09/2024 05:05", DataType::DateTime},
    };
    for (const auto &c : cases) {
        const QString sql = QStringLiteral("SELECT %1 AS R FROM DUAL").arg(QLatin1String(c.expr));
        Query q(store.db(), sql);
        // The type named in the row wins, then a double is bound as Float, and anything else, a
        // null value included, as String. Binding 0.0 as a number lets DECODE compare it with the
        // number 0.
        const DataType type = c.type != DataType::Unknown ? c.type : c.x.typeId() == QMetaType::Double ? DataType::Float : DataType::String;
        // Several expressions contain no :x, so there is nothing to bind for them.
        if (q.hasParam(QStringLiteral("x"))) q.bind(QStringLiteral("x"), c.x, type);
        q.open();
        EXPECT_EQ(q.field(QStringLiteral("R")).asString(), QString::fromUtf8(c.expected)) << c.expr;
    }
}

TEST(Query, StationStatementsRunAsWritten)
{
    TestStore store;
    // Carcass 7 becomes a classified one and its badge gains a slash and its sequence number. The
    // statement under test must take that suffix off again, since the result expected below is the
    // plain badge.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CRACHA = CRACHA || '/' || SEQUENCIA_ABATE, "
                              "DATA_CLASSIFICACAO = '2024-09-16 08:00:00', USUARIO_CLASSIFICACAO = 'X' WHERE ID_REGISTRO_ABATE = 7"));
    Query q(store.db(), station_sql::Q_UltimoCracha(true));
    q.setDate(QStringLiteral("DATA_ABATE"), test::demoDay()).setFloat(QStringLiteral("CODIGO_EMPRESA"), 1);
    q.open();
    ASSERT_FALSE(q.isEmpty());
    // The badge is the carcass number in four digits, the day and a letter: 0007, 20240916, A.
    EXPECT_EQ(q.field(QStringLiteral("ULTIMO_CRACHA")).asString(), QStringLiteral("000720240916A"));

    Query u(store.db(), station_sql::Q_UltimaSeq);
    u.setFloat(QStringLiteral("CODIGO_EMPRESA"), 0).setDate(QStringLiteral("DATA_ABATE"), test::demoDay());
    u.open();
    // For company 0 there is no last sequence. isNull() is what tells this apart from a stored
    // zero, because asFloat() turns null into 0.0.
    EXPECT_TRUE(u.field(QStringLiteral("SEQUENCIA_ABATE")).isNull());
    EXPECT_EQ(u.field(QStringLiteral("SEQUENCIA_ABATE")).asFloat(), 0.0);
}

TEST(Query, TypeMappingRules)
{
    struct Case { const char *decl; FieldKind kind; };
    // The digits choose the width: 2 still fits Int8, 3 and 4 give Int16, 5 and 8 Int32, and 10
    // Int64. A scale above zero gives Float, but a scale of 0 counts as none. NUMBER without
    // digits, or with 30, becomes Bcd.
    const Case cases[] = {
        {"NUMBER(10,2)", FieldKind::Float}, {"NUMBER(38,38)", FieldKind::Float}, {"NUMBER(2)", FieldKind::Int8},
        {"NUMBER(1,0)", FieldKind::Int8},   {"NUMBER(3)", FieldKind::Int16},     {"NUMBER(4)", FieldKind::Int16},
        {"NUMBER(5)", FieldKind::Int32},    {"NUMBER(8)", FieldKind::Int32},     {"NUMBER(10)", FieldKind::Int64},
        {"NUMBER", FieldKind::Bcd},         {"NUMBER(30)", FieldKind::Bcd},      {"DATE", FieldKind::DateTime},
        {"TIMESTAMP", FieldKind::DateTime}, {"VARCHAR2(30)", FieldKind::Text},   {"CLOB", FieldKind::Text},
    };
    for (const auto &c : cases) EXPECT_EQ(kindFromDeclaredType(QLatin1String(c.decl)), c.kind) << c.decl;

    TestStore store;
    // The columns pass through a subquery over three tables, so their kinds must still be traced
    // to the declared column types. Each table is pinned to one id, which keeps the unjoined
    // product at a single row.
    Query q(store.db(), QStringLiteral("SELECT PESO1, SEQUENCIA_ABATE, CLASSIFICADO, DATA_ABATE, CRACHA, BITS FROM "
                                       "(SELECT C.PESO1, R.SEQUENCIA_ABATE, R.CLASSIFICADO, R.DATA_ABATE, R.CRACHA, "
                                       "P.BITS_PARADA_LEITOR BITS FROM TORVA_PEC.CARCACA_PESAGEM C, TORVA_PEC.REGISTRO_ABATE R, "
                                       "TORVA_PCP.PARAMETRO_BALANCA P WHERE C.ID_CARCACA_PESAGEM = 10001 AND R.ID_REGISTRO_ABATE = 1 "
                                       "AND P.ID_PARAMETRO_BALANCA = 1)"));
    q.open();
    EXPECT_EQ(q.fieldKind(q.fieldIndex(QStringLiteral("PESO1"))), FieldKind::Float);
    EXPECT_EQ(q.fieldKind(q.fieldIndex(QStringLiteral("SEQUENCIA_ABATE"))), FieldKind::Int32);
    EXPECT_EQ(q.fieldKind(q.fieldIndex(QStringLiteral("CLASSIFICADO"))), FieldKind::Int8);
    EXPECT_EQ(q.fieldKind(q.fieldIndex(QStringLiteral("DATA_ABATE"))), FieldKind::DateTime);
    EXPECT_EQ(q.fieldKind(q.fieldIndex(QStringLiteral("CRACHA"))), FieldKind::Text);
    // A DATE field is read as date and time, so a plain day comes back at midnight.
    EXPECT_EQ(q.field(QStringLiteral("DATA_ABATE")).asDateTime(), QDateTime(test::demoDay(), QTime(0, 0)));
    // The value itself must be a double as well, not just the reported kind.
    EXPECT_EQ(q.field(QStringLiteral("PESO1")).value().typeId(), QMetaType::Double);
}

TEST(Query, RepeatedColumnNamesAreNumberedAndUpperCased)
{
    TestStore store;
    // Names are upper-cased before they are compared, so x1 and X1 clash. The first keeps the bare
    // name and later ones get _1 and _2, which leaves every column reachable by name.
    Query q(store.db(), QStringLiteral("SELECT 'a' x1, 'b' X1, 'c' X1, 'd' x2 FROM DUAL"));
    q.open();
    EXPECT_EQ(q.fieldNames(), (QStringList{QStringLiteral("X1"), QStringLiteral("X1_1"), QStringLiteral("X1_2"), QStringLiteral("X2")}));
}

TEST(Query, EmptyResultReadsAsNull)
{
    TestStore store;
    Query q(store.db(), QStringLiteral("SELECT QUANTIDADE_ETIQUETAS FROM TORVA_PEC.PARAMETROS WHERE CODIGO_EMPRESA = 99"));
    q.open();
    EXPECT_TRUE(q.isEmpty());
    // Without a row, a column of the statement reads as null and converts to 0. A name the
    // statement does not have still throws, so an empty result cannot hide a misspelt column.
    EXPECT_TRUE(q.field(QStringLiteral("QUANTIDADE_ETIQUETAS")).isNull());
    EXPECT_EQ(q.field(QStringLiteral("QUANTIDADE_ETIQUETAS")).asInteger(), 0);
    EXPECT_THROW(q.field(QStringLiteral("NOPE")), DbError);
}

TEST(Query, FailedStatementReleasesAndConnectionStaysUsable)
{
    TestStore store;
    {
        // The inner block destroys the failed query before the second connection writes.
        Query bad(store.db(), QStringLiteral("SELECT * FROM TORVA.NO_SUCH_TABLE"));
        EXPECT_THROW(bad.exec(), DbError);
        EXPECT_FALSE(bad.isOpen());
    }
    // No statement is left behind holding a lock: a write on the same store from another connection succeeds.
    auto other = store.connect();
    Query w(*other, QStringLiteral("UPDATE TORVA.CONFIG_TORVA SET TIPO_SEQUENCIA_ABATE = 'X'"));
    EXPECT_NO_THROW(w.exec());
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT TIPO_SEQUENCIA_ABATE FROM TORVA.CONFIG_TORVA")).toString(), QStringLiteral("X"));
}

TEST(Query, StatementHookCanFailAStatement)
{
    TestStore store;
    int seen = 0;
    // The hook runs for each statement sent, and an exception thrown in it comes out of exec().
    // Counting the calls picks the second run as the one to fail; the third passes although the
    // hook is still set.
    store.db().setStatementHook([&](const QString &) {
        if (++seen == 2) throw DbError(QStringLiteral("injected"));
    });
    Query a(store.db(), QStringLiteral("SELECT 1 FROM DUAL"));
    EXPECT_NO_THROW(a.exec());
    EXPECT_THROW(a.exec(), DbError);
    EXPECT_NO_THROW(a.exec());
}

// Statements are prepared once per connection: a run leaves no lock behind, a failed run does not
// spoil the next one, and a reopened connection prepares them again.
TEST(Query, PreparedStatementRunsAgainWithNewValues)
{
    TestStore store;
    Database &db = store.db();
    // Both texts stay the same from call to call and only the values differ, so the later runs
    // exercise the already prepared statement.
    const QString read = QStringLiteral("SELECT ID_REGISTRO_ABATE, ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = :ID");
    const QString pair = QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_CARCACA_PESAGEM = :P WHERE ID_REGISTRO_ABATE = :ID");
    // The result has three cases: -1 when no row is found, 0 when the row has a null weighing, and
    // otherwise the weighing.
    auto readWeighing = [&](int id) {
        Query q(db, read);
        q.setFloat(QStringLiteral("ID"), id);
        q.open();
        // The column names are checked on every run, so they must also be right on a repeated run
        // and on one that returns no row.
        EXPECT_EQ(q.fieldNames(), (QStringList{QStringLiteral("ID_REGISTRO_ABATE"), QStringLiteral("ID_CARCACA_PESAGEM")}));
        return q.isEmpty() ? -1 : int(q.field(1).asInteger());
    };
    auto setWeighing = [&](int id, int weighing) {
        Query q(db, pair);
        q.setFloat(QStringLiteral("P"), weighing).setFloat(QStringLiteral("ID"), id);
        q.exec();
        return q.rowsAffected();
    };
    EXPECT_EQ(setWeighing(1, 10001), 1);
    EXPECT_EQ(readWeighing(1), 10001);
    EXPECT_EQ(readWeighing(9999), -1);
    // The same weighing for another carcass breaks the unique pairing; the statement then runs again.
    EXPECT_THROW(setWeighing(2, 10001), DbError);
    EXPECT_EQ(setWeighing(2, 10002), 1);
    EXPECT_EQ(readWeighing(2), 10002);
    // Nothing left open on this connection: another one writes the rows just read.
    auto other = store.connect();
    Query w(*other, QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_CARCACA_PESAGEM = NULL WHERE ID_REGISTRO_ABATE IN (1, 2)"));
    EXPECT_NO_THROW(w.exec());
    db.reopen();
    // The row is there but the other connection cleared its weighing, hence 0 and not -1.
    EXPECT_EQ(readWeighing(1), 0);
    // The update text, too, has to work again on the reopened connection.
    EXPECT_EQ(setWeighing(1, 10003), 1);
    EXPECT_EQ(readWeighing(1), 10003);
}
