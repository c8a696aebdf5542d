// TO_CHAR models: a value from the first eight bytes, then the model and an NLS text separated by
// a NUL byte. Unknown models raise cf::Error; nothing else may happen.
#include "db/errors.h"
#include "db/oracle_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9) return 0;
    const bool date = data[0] & 1;
    std::uint64_t bits = 0;
    std::memcpy(&bits, data + 1, sizeof bits);
    const QString rest = QString::fromUtf8(reinterpret_cast<const char *>(data + 9), qsizetype(size - 9));
    const qsizetype nul = rest.indexOf(QChar(0));
    const QString model = nul < 0 ? rest : rest.left(nul);
    const QString nls = nul < 0 ? QString() : rest.mid(nul + 1);
    try {
        if (date) {
            // Seconds within years 1..9999, or an invalid date time when the high bit is set.
            const qint64 secs = qint64(bits % 315537897600ull) - 62135596800ll;
            const QDateTime when = (bits >> 63) ? QDateTime() : QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
            const QString out = cf::oracle::toCharDate(when, model);
            if (out.size() > model.size() * 4 + 8) std::abort();
        } else {
            double value;
            std::memcpy(&value, &bits, sizeof value);
            cf::oracle::toCharNumber(value, model, nls);
            cf::oracle::numberText(value);
        }
    } catch (const cf::Error &) {
    }
    return 0;
}
