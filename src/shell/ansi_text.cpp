/*
 * Converts text to and from the bytes of a named code page. Windows-1252 is mapped by the table
 * here, any other name goes to Qt's converters, and both directions ask isCp1252 first, so a name
 * takes the same route each way. No state is kept between calls. A name Qt does not know makes
 * both conversions throw, while isKnownCodePage just answers false.
 */
#include "shell/ansi_text.h"

#include "db/errors.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace cf {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five undefined bytes, which map to the C1 control of
// the same value both ways, as Windows converts them. The rest is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool isCp1252(const QString &codePage)
{
    const QString c = codePage.trimmed().toLower();
    return c == QLatin1String("windows-1252") || c == QLatin1String("cp1252") || c == QLatin1String("1252");
}

} // namespace

bool isKnownCodePage(const QString &codePage)
{
    if (isCp1252(codePage)) return true;
    return QStringDecoder(codePage.toLatin1().constData()).isValid();
}

QString decodeAnsi(const QByteArray &bytes, const QString &codePage)
{
    if (isCp1252(codePage)) {
        QString out;
        out.reserve(bytes.size());
        for (char ch : bytes) {
            // Where char is signed, byte 0x80 would be negative and miss the range test. 0x80
            // takes entry 0, U+20AC; 0x81 finds a 0 there and stays U+0081.
            const auto b = static_cast<unsigned char>(ch);
            if (b >= 0x80 && b <= 0x9F)
                out += QChar(kHigh[b - 0x80] ? kHigh[b - 0x80] : char16_t(b));
            else
                out += QChar(b);
        }
        return out;
    }
    QStringDecoder decoder(codePage.toLatin1().constData());
    if (!decoder.isValid()) throw Error(QStringLiteral("Unknown code page \"%1\"").arg(codePage));
    return decoder(bytes);
}

QByteArray encodeAnsi(const QString &text, const QString &codePage)
{
    if (isCp1252(codePage)) {
        QByteArray out;
        out.reserve(text.size());
        // Works by UTF-16 unit, so a character outside the basic plane gives two '?'.
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // 0x80..0x9F is left out because those bytes mean other characters: U+0080 becomes
            // '?', as byte 0x80 is the euro sign.
            if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
                out += char(u);
                continue;
            }
            char b = '?';
            for (int i = 0; i < 32; ++i)
                if (kHigh[i] == u || (kHigh[i] == 0 && u == char16_t(0x80 + i))) b = char(0x80 + i);
            out += b;
        }
        return out;
    }
    // The flag writes a NUL byte for a character the code page lacks; the replacement below relies
    // on that.
    QStringEncoder encoder(codePage.toLatin1().constData(), QStringConverter::Flag::ConvertInvalidToNull);
    if (!encoder.isValid()) throw Error(QStringLiteral("Unknown code page \"%1\"").arg(codePage));
    QByteArray out = encoder(text);
    return out.replace('\0', '?');
}

} // namespace cf
