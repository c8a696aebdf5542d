// torva-store: creates a fresh embedded host store, with demo data unless --empty.
//   torva-store <folder> [--empty] [--replace] [--station NAME] [--date yyyy-MM-dd]

#include "hoststore.h"

#include "db/errors.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString folder;
    cf::hoststore::Options options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--empty")) options.demo = false;
        else if (a == QLatin1String("--replace")) options.replace = true;
        else if (a == QLatin1String("--station") && i + 1 < args.size()) options.workstation = args[++i];
        else if (a == QLatin1String("--date") && i + 1 < args.size()) options.today = QDate::fromString(args[++i], QStringLiteral("yyyy-MM-dd"));
        else if (!a.startsWith(QLatin1String("--")) && folder.isEmpty()) folder = a;
        else {
            std::fprintf(stderr, "usage: torva-store <folder> [--empty] [--replace] [--station NAME] [--date yyyy-MM-dd]\n");
            return 2;
        }
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: torva-store <folder> [--empty] [--replace] [--station NAME] [--date yyyy-MM-dd]\n");
        return 2;
    }
    try {
        cf::hoststore::createSqlite(folder, options);
    } catch (const cf::Error &e) {
        std::fprintf(stderr, "torva-store: %s\n", e.what());
        return 1;
    }
    std::printf("Store created in %s\n", qPrintable(folder));
    return 0;
}
