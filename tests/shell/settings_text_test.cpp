// The host's settings text: keys, values, line breaks, code page.

#include "shell/settings_text.h"

#include <gtest/gtest.h>

using namespace cf;

namespace {
// One row: raw bytes in, four expected values out. An empty expected string stands for a missing
// key as well as an empty value, since QString compares null and empty as equal.
struct Case {
    const char *name;
    QByteArray text;
    QString server, user, password, company;
};
} // namespace

TEST(SettingsText, KeysValuesAndLineBreaks)
{
    // A space before = belongs to the key, so "SERVER NAME = X" sets nothing. An empty first value
    // still wins over a later db. The zero-byte row passes its length, 27, because a QByteArray
    // built from the bare literal would stop at the zero and never hold the USER NAME line.
    const Case cases[] = {
        {"crlf", "SERVER NAME=db\r\nUSER NAME=u\r\nPASSWORD=p\r\nDEFAULT COMPANY=12\r\n", "db", "u", "p", "12"},
        {"lf", "SERVER NAME=db\nUSER NAME=u", "db", "u", "", ""},
        {"cr", "SERVER NAME=db\rPASSWORD=p\r", "db", "", "p", ""},
        {"mixed breaks and blank lines", "\r\n\nSERVER NAME=db\r\r\nUSER NAME=u\n\r", "db", "u", "", ""},
        {"key case ignored", "server name=db\nUser Name=u", "db", "u", "", ""},
        {"first line wins", "PASSWORD=first\npassword=second", "", "", "first", ""},
        {"value keeps later =", "PASSWORD=a=b==\nDEFAULT COMPANY==1", "", "", "a=b==", "=1"},
        {"blanks belong to key and value", "SERVER NAME = X\nUSER NAME= u \n", "", " u ", "", ""},
        {"line without = ignored", "SERVER NAME\nUSER NAME=u", "", "u", "", ""},
        {"no = at all", "just some text\nmore", "", "", "", ""},
        {"empty", "", "", "", "", ""},
        {"empty value", "SERVER NAME=\nSERVER NAME=db", "", "", "", ""},
        {"ends at the zero byte", QByteArray("SERVER NAME=db\0\nUSER NAME=u", 27), "db", "", "", ""},
    };
    for (const Case &c : cases) {
        const SettingsText s = parseSettingsText(c.text);
        EXPECT_EQ(s.serverName(), c.server) << c.name;
        EXPECT_EQ(s.userName(), c.user) << c.name;
        EXPECT_EQ(s.password(), c.password) << c.name;
        EXPECT_EQ(s.defaultCompany(), c.company) << c.name;
    }
}

// 0x80, 0x93 and 0x94 tell this code page from Latin-1, which has control characters there; the
// accented letters are the same in both.
TEST(SettingsText, DecodesWindows1252)
{
    // 0xE7 'ç', 0xE3 'ã', 0x80 the euro sign, 0x93/0x94 curly quotes.
    const SettingsText s = parseSettingsText(QByteArray("PASSWORD=s\xE7o\x80\nUSER NAME=\x93jo\xE3o\x94"));
    EXPECT_EQ(s.password(), QStringLiteral("sço€"));
    EXPECT_EQ(s.userName(), QStringLiteral("“joão”"));
}

TEST(SettingsText, LinesSplitLikeTheHost)
{
    // CR LF is one break but LF CR is two, hence the empty string between b and c.
    EXPECT_EQ(splitSettingsLines(QStringLiteral("a\r\nb\n\rc")), (QStringList{"a", "b", "", "c"}));
    // A break at the very end starts no further, empty line.
    EXPECT_EQ(splitSettingsLines(QStringLiteral("a\r\n")), (QStringList{"a"}));
    EXPECT_TRUE(splitSettingsLines(QString()).isEmpty());
}
