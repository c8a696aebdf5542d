// Hexadecimal UTF-16 decoding: any text decodes without fault to at most a quarter of its length,
// and the hexadecimal form of any UTF-16 text decodes back to it.
#include "labels/zpl_template.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (cf::HexParaTexto(text).size() > text.size() / 4) std::abort();

    const QString units(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    QString hex;
    for (const QChar c : units) {
        const char16_t u = c.unicode();
        hex += QStringLiteral("%1%2").arg(u & 0xFF, 2, 16, QLatin1Char('0')).arg(u >> 8, 2, 16, QLatin1Char('0'));
    }
    if (cf::HexParaTexto(hex) != units) std::abort();
    if (cf::HexParaTexto(hex.toUpper()) != units) std::abort();
    return 0;
}
