// The host's settings text from arbitrary bytes: never crashes, and every key read is
// consistent with the lines it came from.

#include "shell/settings_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const cf::SettingsText s = cf::parseSettingsText(bytes);
    for (const QString &line : s.lines())
        if (line.contains(u'\r') || line.contains(u'\n')) std::abort();
    for (const QString &key : {QStringLiteral("SERVER NAME"), QStringLiteral("USER NAME"), QStringLiteral("PASSWORD"),
                               QStringLiteral("DEFAULT COMPANY")}) {
        const QString v = s.value(key);
        if (!v.isEmpty() && !s.contains(key)) std::abort();
    }
    return 0;
}
