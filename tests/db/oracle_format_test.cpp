// TO_CHAR number and date models: the text the plant's server gives, and clear errors.

#include "db/errors.h"
#include "db/oracle_format.h"
#include "db/query.h"
#include "support/test_store.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cf;

namespace {
// Checks that number and date models give exact text, blanks and hashes included, and that bad
// models raise errors. One table of number cases runs twice: directly through
// oracle::toCharNumber, then through SQL TO_CHAR with bound parameters, so the formatter and the
// store must agree on each row. The other store tests put an expression into a SELECT and compare
// the first field as text. Cases that hold only on SQLite are skipped elsewhere. The constant
// below makes D a comma and G a dot.
const QString kBr = QStringLiteral("NLS_NUMERIC_CHARACTERS=',.'");

// An empty nls stands for the default separators, a point for D and a comma for G. It also decides
// which form of TO_CHAR the store test calls.
struct NumberCase { double value; const char *model; QString nls; const char *expected; };
// The width is the model's places plus one for the sign: 9G990D00 gives 8 + 1 = 9 characters, so 5
// becomes five blanks and "5,00". A value that does not fit fills that same width with hashes. FM
// drops the padding and the zeros a 9 allows, but keeps the point, so 1 in FM99.99 gives "1.". D
// and G follow the NLS text, while a literal comma stays a comma even with kBr.
const NumberCase kNumberCases[] = {
    {1234.5, "9G990D00", kBr, " 1.234,50"},
    {1234.5, "9G990D00", {}, " 1,234.50"},
    {1234.5, "fm9g990d00", kBr, "1.234,50"},
    {5, "9G990D00", kBr, "     5,00"},
    {0.5, "990D00", kBr, "   0,50"},
    {-0.5, "FM990D00", kBr, "-0,50"},
    {0, "9999", {}, "    0"},
    {0, "99.99", {}, "   .00"},
    {0.5, "99.99", {}, "   .50"},
    {0.5, "90.99", {}, "  0.50"},
    {5, "0999", {}, " 0005"},
    {5, "9099", {}, "  005"},
    {12, "9G999", {}, "    12"},
    {1234567, "9G999G999", {}, " 1,234,567"},
    {1234567, "9,999,999", kBr, " 1,234,567"},
    {-12, "9999", {}, "  -12"},
    {-999, "999", {}, "-999"},
    {12, "S9999", {}, "  +12"},
    {-12, "S9999", {}, "  -12"},
    {-12, "9999S", {}, "  12-"},
    {12, "9999MI", {}, "  12 "},
    {-12, "9999MI", {}, "  12-"},
    {-12, "FM9999MI", {}, "12-"},
    {12, "FM9999MI", {}, "12"},
    {1.5, "FM99.99", {}, "1.5"},
    {1, "FM99.99", {}, "1."},
    {0, "FM99.99", {}, "0."},
    {1.5, "FM99.90", {}, "1.50"},
    {2.345, "9D99", {}, " 2.35"},     // half away from zero on the decimal value
    {-2.345, "9D99", {}, "-2.35"},
    {9.996, "9D99", {}, "#####"},    // rounds up past the model: too wide
    {12345, "999", {}, "####"},
    {999.999, "999D99", {}, "#######"},
    {1.5, "0", {}, " 2"},
    {-0.001, "0D00", {}, " 0.00"},    // rounds to zero: no sign
};

} // namespace

TEST(ToCharNumber, MatchesOracle)
{
    for (const auto &c : kNumberCases)
        EXPECT_EQ(oracle::toCharNumber(c.value, QLatin1String(c.model), c.nls), QLatin1String(c.expected))
            << c.value << " " << c.model << " " << c.nls.toStdString();
}

TEST(ToCharNumber, NonFiniteValuesFillWithHashes)
{
    // A value with no digits to show still fills the model's width: 999 has three places plus the
    // sign, hence four hashes. 1e300 is finite but takes the same path as any number too wide for
    // its model.
    EXPECT_EQ(oracle::toCharNumber(std::numeric_limits<double>::quiet_NaN(), QStringLiteral("999")), QStringLiteral("####"));
    EXPECT_EQ(oracle::toCharNumber(std::numeric_limits<double>::infinity(), QStringLiteral("9D9")), QStringLiteral("####"));
    EXPECT_EQ(oracle::toCharNumber(1e300, QStringLiteral("99")), QStringLiteral("###"));
}

TEST(ToCharNumber, UnsupportedOrMalformedModelIsAnError)
{
    // The list mixes elements the formatter does not support, such as L, EEEE, X, $ and V, with
    // broken grammar: two decimal points, a group mark after the decimal or in front, FM without
    // digits, two signs, MI before the digits, and a blank inside.
    const char *models[] = {"L999", "9999EEEE", "XXXX", "$999", "99V9", "9.9.9", "9D9G9", ",999", "FM", "S99S", "S99MI", "MI99", "9 9"};
    for (const char *m : models) EXPECT_THROW(oracle::toCharNumber(12, QLatin1String(m)), Error) << m;
    // The NLS text must name two different characters, neither of them a digit. The cases break
    // this with the same character twice, one character only, another parameter, free text, and
    // the digit 1 as decimal mark.
    const char *nls[] = {"NLS_NUMERIC_CHARACTERS='..'", "NLS_NUMERIC_CHARACTERS=','", "NLS_DATE_FORMAT='DD'", "garbage",
                         "NLS_NUMERIC_CHARACTERS='1.'"};
    for (const char *n : nls) EXPECT_THROW(oracle::toCharNumber(12, QStringLiteral("99"), QLatin1String(n)), Error) << n;
}

TEST(ToCharDate, Elements)
{
    // Day 6 and month 9 differ, so a swapped order shows, and every part below the year has one
    // digit, so a lost leading zero shows too.
    const QDateTime dt(QDate(2024, 9, 6), QTime(7, 5, 9));
    struct Case { const char *model; const char *expected; };
    const Case cases[] = {
        {"DD/MM/YYYY", "06/09/2024"},
        {"dd/mm/yy", "06/09/24"},
        {"DD/MM/YYYY HH24:MI:SS", "06/09/2024 07:05:09"},
        {"HH:MI", "07:05"},
        {"\"Abate\" DD-MM", "Abate 06-09"},
    };
    for (const auto &c : cases) EXPECT_EQ(oracle::toCharDate(dt, QLatin1String(c.model)), QLatin1String(c.expected)) << c.model;
    // HH is the 12-hour clock, the same as HH12: 19:00 gives 19 - 12 = 7, padded to "07".
    EXPECT_EQ(oracle::toCharDate(QDateTime(QDate(2024, 9, 6), QTime(19, 0)), QStringLiteral("HH")), QStringLiteral("07"));
    // Month names are not supported and must fail rather than be copied into the text. The next
    // line does the same for a quoted part that never closes.
    EXPECT_THROW(oracle::toCharDate(dt, QStringLiteral("DD/MON/YYYY")), Error);
    EXPECT_THROW(oracle::toCharDate(dt, QStringLiteral("\"open")), Error);
    // Letters whose upper case is longer ("ß" -> "SS") keep the model's positions in step.
    EXPECT_EQ(oracle::toCharDate(dt, QStringLiteral("\"Straße ßß\" DD HH12")), QStringLiteral("Straße ßß 06 07"));
    // Outside quotes the same letter is an unknown element, in date models and in number models
    // alike.
    EXPECT_THROW(oracle::toCharDate(dt, QStringLiteral("ßDD")), Error);
    EXPECT_THROW(oracle::toCharNumber(5, QStringLiteral("9ß")), Error);
}

// Lengths and positions far outside any text (or beyond the int range) give an empty result or a
// statement error, never a huge allocation or a wrapped number.
TEST(OracleTextFunctions, OutOfRangeLengthsOnTheEmbeddedStore)
{
    test::TestStore store(false);
    if (store.backend() != Backend::SQLite) GTEST_SKIP() << "embedded store functions";
    struct Case { const char *expr; const char *expected; };
    // NVL turns a null result into the visible word "null", since asString alone would not tell
    // null from empty text. A length past the end is cut to what is there, so SUBSTR from 2 gives
    // "bc", while a start outside the text or a negative length gives null.
    const Case cases[] = {
        {"NVL(SUBSTR('abc', 1e300), 'null')", "null"},
        {"NVL(SUBSTR('abc', -1e300), 'null')", "null"},
        {"SUBSTR('abc', 2, 1e300)", "bc"},
        {"NVL(SUBSTR('abc', 1, -1e300), 'null')", "null"},
        {"NVL(RPAD('abc', -1e300), 'null')", "null"},
    };
    for (const auto &c : cases) {
        Query q(store.db(), QStringLiteral("SELECT %1 AS R FROM DUAL").arg(QLatin1String(c.expr)));
        q.open();
        EXPECT_EQ(q.field(0).asString(), QLatin1String(c.expected)) << c.expr;
    }
    // Padding to a huge length cannot be cut down like SUBSTR, so it must fail when the query
    // opens. 40000 fits an int easily, which shows that the limit is on the text length and not
    // only on the int range.
    for (const char *expr : {"RPAD('a', 1e300)", "LPAD('a', 40000)"}) {
        Query q(store.db(), QStringLiteral("SELECT %1 AS R FROM DUAL").arg(QLatin1String(expr)));
        EXPECT_THROW(q.open(), DbError) << expr;
    }
}

// The embedded store formats as the server does, and reports a bad model as a statement error.
TEST(ToCharNumber, OnTheEmbeddedStore)
{
    test::TestStore store(false);
    struct Case { const char *expr; const char *expected; };
    // The doubled quotes are SQL escapes, so the function receives NLS_NUMERIC_CHARACTERS=',.'.
    // The closing '|' makes trailing blanks visible. 123456.5 needs six integer places where
    // 9G990D00 has four, so TO_CHAR gives nine hashes and RPAD to 4 cuts them to "####".
    const Case cases[] = {
        {"TO_CHAR(1234.5,'9G990D00','NLS_NUMERIC_CHARACTERS='',.''')", " 1.234,50"},
        {"RPAD(TRIM(TO_CHAR(1234.5,'9G990D00','NLS_NUMERIC_CHARACTERS='',.''')), 10) || '|'", "1.234,50  |"},
        {"RPAD(TRIM(TO_CHAR(123456.5,'9G990D00','NLS_NUMERIC_CHARACTERS='',.''')), 4) || '|'", "####|"},
        {"NVL(TO_CHAR(12, ''), 'null')", "null"},
        {"NVL(RPAD('', 3), 'null')", "null"},
        {"TO_CHAR('2024-09-16 00:00:00', 'DD/MM/YYYY')", "16/09/2024"}, // dates are text on the embedded store only
        {"TO_CHAR(TRUNC(SYSDATE), 'HH24:MI')", "00:00"},
        {"NVL(TO_CHAR(SYSDATE, ''), 'null')", "null"},
        {"TO_CHAR(12)", "12"},
        {"TO_CHAR(0.5)", ".5"},
        {"NVL(TO_CHAR(12, '99', ''), 'null')", "null"},
        {"RPAD('abc', 2) || '|'", "ab|"},
        {"LPAD('abc', 5, '*')", "**abc"},
        {"NVL(RPAD('abc', 0), 'null')", "null"},
        {"NVL(LPAD('abc', 5, ''), 'null')", "null"},
        {"RPAD(12, 4) || '|'", "12  |"},
    };
    for (const auto &c : cases) {
        if (store.backend() != Backend::SQLite && QLatin1String(c.expr).startsWith(QLatin1String("TO_CHAR('2024"))) continue;
        Query q(store.db(), QStringLiteral("SELECT %1 AS R FROM DUAL").arg(QLatin1String(c.expr)));
        q.open();
        EXPECT_EQ(q.field(0).asString(), QLatin1String(c.expected)) << c.expr;
    }
    Query bad(store.db(), QStringLiteral("SELECT TO_CHAR(1, '9X9') FROM DUAL"));
    // A plain EXPECT_THROW would accept any statement error. Catching it here lets the test
    // require ORA-01481, Oracle's code for an invalid number format model.
    try {
        bad.open();
        FAIL() << "a model with an unknown element ran";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("ORA-01481"))) << e.message().toStdString();
    }
}

// The store's TO_CHAR formats every model as the module's own formatter does.
TEST(ToCharNumber, TheStoreFormatsAlike)
{
    test::TestStore store(false);
    for (const auto &c : kNumberCases) {
        // The two-argument form is needed when no NLS text is given: a null third argument makes
        // the whole result null, as the TO_CHAR(12, '99', '') case above shows, and does not
        // select the defaults.
        const bool nls = !c.nls.isEmpty();
        Query q(store.db(), nls ? QStringLiteral("SELECT TO_CHAR(:V, :M, :N) R FROM DUAL") : QStringLiteral("SELECT TO_CHAR(:V, :M) R FROM DUAL"));
        q.setFloat(QStringLiteral("V"), c.value);
        q.setString(QStringLiteral("M"), QLatin1String(c.model));
        if (nls) q.setString(QStringLiteral("N"), c.nls);
        q.open();
        EXPECT_EQ(q.field(0).asString(), QLatin1String(c.expected)) << c.value << " " << c.model << " " << c.nls.toStdString();
    }
    const char *bad[] = {"L999", "9D9G9", ",999", "S99MI", "9 9"};
    // ADD_FAILURE, unlike FAIL, does not leave the test, so one accepted model does not hide the
    // results of those after it.
    for (const char *m : bad) {
        Query q(store.db(), QStringLiteral("SELECT TO_CHAR(12, :M) R FROM DUAL"));
        q.setString(QStringLiteral("M"), QLatin1String(m));
        try {
            q.open();
            ADD_FAILURE() << "model " << m << " was accepted";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("ORA-01481"))) << e.message().toStdString();
        }
    }
}
