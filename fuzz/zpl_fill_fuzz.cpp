// Label template filling: a template and "name=value" columns separated by NUL bytes. Any input
// fills without fault; a template without markers comes back unchanged.
#include "labels/zpl_template.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) return 0; // replacements are quadratic; longer inputs only slow the search
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList parts = text.split(QChar(0));
    std::vector<cf::CampoEtiqueta> campos;
    for (qsizetype i = 1; i < parts.size() && campos.size() < 16; ++i) {
        const qsizetype eq = parts[i].indexOf(u'=');
        campos.push_back({parts[i].left(eq < 0 ? parts[i].size() : eq), eq < 0 ? QString() : parts[i].mid(eq + 1)});
    }
    const QString filled = cf::PreencheEtiqueta(parts[0], campos);
    if (!parts[0].contains(QLatin1String("<<")) && filled != parts[0]) std::abort();
    return 0;
}
