// Port map: arbitrary "name=target" lines never yield a relative path or a bad name.
#include "devices/port_map.h"

#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QMap<QString, QString> entries;
    for (const QString &line : text.split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines with no "=" or with nothing before it are skipped. Only the first "=" splits, so
        // A=b=c gives the target b=c, and a repeated name keeps its last target.
        if (eq > 0) entries.insert(line.left(eq), line.mid(eq + 1));
    }
    QStringList errors;
    const cf::PortMap map = cf::PortMap::parse(entries, &errors);
    for (const QString &name : map.names()) {
        if (!cf::PortMap::validName(name)) std::abort();
        const auto t = map.resolve(name);
        // A name the map lists must also resolve.
        if (!t) std::abort();
        if (t->kind == cf::PortTarget::Kind::Device && (!QDir::isAbsolutePath(t->path) || t->path.contains(QLatin1String("/../"))))
            std::abort();
    }
    // Looks up arbitrary text as a name; the result is ignored, only a crash counts.
    map.resolve(text.left(20));
    return 0;
}
