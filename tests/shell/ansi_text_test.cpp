// Windows-1252 text both ways.

#include "db/errors.h"
#include "shell/ansi_text.h"

#include <gtest/gtest.h>

using namespace cf;

TEST(AnsiText, RoundTripAndUnmappableCharacters)
{
    const QString text = QStringLiteral("Classificação – € ÿ");
    const QByteArray bytes = encodeAnsi(text);
    EXPECT_EQ(bytes, QByteArray("Classifica\xE7\xE3o \x96 \x80 \xFF"));
    EXPECT_EQ(decodeAnsi(bytes), text);
    // Outside the code page: '?' one byte per UTF-16 unit; the five undefined bytes round-trip as C1 controls.
    EXPECT_EQ(encodeAnsi(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
    EXPECT_EQ(decodeAnsi(QByteArray("\x81")), QString(QChar(0x81)));
    EXPECT_EQ(encodeAnsi(QString(QChar(0x81))), QByteArray("\x81"));
}

TEST(AnsiText, CodePageNames)
{
    for (const char *name : {"windows-1252", "CP1252", "1252", "UTF-8"}) EXPECT_TRUE(isKnownCodePage(QLatin1String(name))) << name;
    EXPECT_FALSE(isKnownCodePage(QStringLiteral("no-such-page")));
    EXPECT_THROW(decodeAnsi("x", QStringLiteral("no-such-page")), Error);
}
