// LIKE, UPPER and LOWER behave as on the plant's server.

#include "db/query.h"
#include "support/test_store.h"

#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

// Runs LIKE, with and without ESCAPE, on the test store and compares its three possible outcomes:
// match, no match and null. Text and pattern go in as bound parameters, while the escape is
// written into the statement. Malformed escapes must fail when the query opens, except for one
// form that PostgreSQL accepts. A last query checks that upper and lower case also cover accented
// letters.
TEST(OracleLike, CaseSensitiveWithWildcardsEscapeAndNulls)
{
    TestStore store(false);
    struct Case {
        QVariant text;
        QVariant pattern;
        const char *escape; // nullptr: no ESCAPE clause
        QVariant expected;  // 1, 0 or null
    };
    // "%a%a%a%a%" needs four letters a and "aaa" has three, so a matcher that used one letter
    // twice would wrongly give 1. The escaped pairs differ in one character: "50\%" takes "50%"
    // but not "500".
    const Case cases[] = {
        {QStringLiteral("Picanha"), QStringLiteral("pic%"), nullptr, 0},
        {QStringLiteral("Picanha"), QStringLiteral("Pic%"), nullptr, 1},
        {QStringLiteral("Picanha"), QStringLiteral("%anha"), nullptr, 1},
        {QStringLiteral("Picanha"), QStringLiteral("P_canha"), nullptr, 1},
        {QStringLiteral("Picanha"), QStringLiteral("P_anha"), nullptr, 0},
        {QStringLiteral("Picanha"), QStringLiteral("%c%n%"), nullptr, 1},
        {QStringLiteral("aaa"), QStringLiteral("%a%a%a%a%"), nullptr, 0},
        {QStringLiteral("Contrafilé"), QStringLiteral("%filé"), nullptr, 1},
        {QStringLiteral("50%"), QStringLiteral("50\\%"), "\\", 1},
        {QStringLiteral("500"), QStringLiteral("50\\%"), "\\", 0},
        {QStringLiteral("a_b"), QStringLiteral("a\\_b"), "\\", 1},
        {QStringLiteral("axb"), QStringLiteral("a\\_b"), "\\", 0},
        {QVariant(), QStringLiteral("%"), nullptr, QVariant()},
        {QStringLiteral("x"), QVariant(), nullptr, QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern.toString().toStdString());
        const QString esc = c.escape ? QStringLiteral(" ESCAPE '%1'").arg(QLatin1String(c.escape)) : QString();
        // LIKE with a null operand is unknown, and so is its NOT. Neither branch is then taken and
        // CASE without ELSE gives null, which keeps null apart from 0.
        Query q(store.db(),
                QStringLiteral("SELECT CASE WHEN :t LIKE :p%1 THEN 1 WHEN NOT (:t LIKE :p%1) THEN 0 END R FROM DUAL")
                    .arg(esc));
        q.setString(QStringLiteral("t"), c.text.toString());
        // toString turns a null variant into a plain text value, so setNull must come after
        // setString to put a typed null in its place.
        if (c.text.isNull()) q.setNull(QStringLiteral("t"), DataType::String);
        q.setString(QStringLiteral("p"), c.pattern.toString());
        if (c.pattern.isNull()) q.setNull(QStringLiteral("p"), DataType::String);
        q.open();
        if (c.expected.isNull()) EXPECT_TRUE(q.field(0).isNull());
        else EXPECT_EQ(q.field(0).asInteger(), c.expected.toInt());
    }

    // Malformed escapes are errors. PostgreSQL takes an escape before an ordinary character for that
    // character, where the plant's server refuses the pattern; no statement of the module uses ESCAPE.
    struct BadPattern {
        const char *pattern;
        const char *escape;
        bool everyBackend;
    };
    const BadPattern badPatterns[] = {
        {"a\\", "\\", true},    // the escape ends the pattern
        {"a%", "\\\\", true},   // an escape of two characters
        {"a\\x", "\\", false}, // the escape before an ordinary character
    };
    for (const BadPattern &b : badPatterns) {
        if (!b.everyBackend && store.backend() == Backend::PostgreSQL) continue;
        SCOPED_TRACE(b.pattern);
        // Both texts go in with a single arg call, so a percent sign in the pattern is not read as
        // a place marker for the second one.
        Query bad(store.db(), QStringLiteral("SELECT 1 R FROM DUAL WHERE 'ab' LIKE '%1' ESCAPE '%2'")
                                  .arg(QLatin1String(b.pattern), QLatin1String(b.escape)));
        EXPECT_THROW(bad.open(), DbError);
    }

    // Mapping only the ASCII letters would leave é, ç, Ç and Ú unchanged, and both comparisons
    // would fail.
    Query cases2(store.db(), QStringLiteral("SELECT UPPER('contrafilé ç') U, LOWER('AÇÚCAR') L FROM DUAL"));
    cases2.open();
    EXPECT_EQ(cases2.field(QStringLiteral("U")).asString(), QStringLiteral("CONTRAFILÉ Ç"));
    EXPECT_EQ(cases2.field(QStringLiteral("L")).asString(), QStringLiteral("açúcar"));
}
