// The badge and the label key: what each part of the module reads off a code.

#include "station/badge.h"

#include <gtest/gtest.h>

using namespace cf;

TEST(Badge, SideAndDateFromTheCode)
{
    const struct {
        const char *code, *side, *date;
    } cases[] = {
        {"000120240916A", "A", "2024-09-16"},
        {" 000220240916B\r\n", "B", "2024-09-16"}, // blanks and the reader's CR LF are not the code
        {"000120240916", "", "2024-09-16"},        // no side letter
        {"0001", "", ""},                          // too short for a date
        {"000120241399A", "A", ""},                // not a date
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const Badge b(QString::fromLatin1(c.code));
        EXPECT_EQ(b.side(), QString::fromLatin1(c.side));
        EXPECT_EQ(b.date().isValid() ? b.date().toString(Qt::ISODate) : QString(), QString::fromLatin1(c.date));
    }
}

TEST(LabelKey, ReadAndWrittenAsBadgeSlashSequence)
{
    const struct {
        const char *text, *badge;
        qint64 sequence; // -1: none
        const char *written;
    } cases[] = {
        {"000120240916A/5000", "000120240916A", 5000, "000120240916A/5000"},
        {"000120240916A", "000120240916A", -1, "000120240916A"},
        {"000120240916A/", "000120240916A", -1, "000120240916A"},
        {" 000120240916A/12 ", "000120240916A", 12, "000120240916A/12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const LabelKey k = LabelKey::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(k.badge().code(), QString::fromLatin1(c.badge));
        EXPECT_EQ(k.sequence().isNull() ? -1 : k.sequence().toLongLong(), c.sequence);
        EXPECT_EQ(k.text(), QString::fromLatin1(c.written));
    }
    // A key names its carcass by the key or by the bare badge, never another sequence's.
    const LabelKey k(Badge(QStringLiteral("000120240916A")), 5000.0);
    EXPECT_TRUE(k.names(QStringLiteral("000120240916A")));
    EXPECT_TRUE(k.names(QStringLiteral("000120240916A/5000")));
    EXPECT_FALSE(k.names(QStringLiteral("000120240916A/5001")));
    EXPECT_FALSE(k.names(QStringLiteral("000120240916B")));
}

TEST(Badge, CommandsStartWithX)
{
    EXPECT_TRUE(isCommandCode(QStringLiteral("XF9")));
    EXPECT_TRUE(isCommandCode(QStringLiteral("xaltp")));
    EXPECT_FALSE(isCommandCode(QStringLiteral("000120240916A")));
    EXPECT_FALSE(isCommandCode(QString()));
}
