// Parameter scanner: any statement text, markers must lie inside the text and rewrite must round-trip.
#include "db/sqlparams.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto markers = cf::sqlparams::scan(sql);
    for (const auto &m : markers) {
        if (m.start < 0 || m.start + m.length > sql.size() || sql[m.start] != u':') std::abort();
    }
    const QString same = cf::sqlparams::rewrite(sql, [&](std::size_t, const cf::sqlparams::Marker &m) {
        return sql.mid(m.start, m.length);
    });
    if (same != sql) std::abort();
    cf::sqlparams::names(sql);
    return 0;
}
