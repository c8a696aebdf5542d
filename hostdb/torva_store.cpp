// torva-store: creates a fresh host store, with demo data unless --empty.
//   torva-store <folder> [--empty] [--replace] [--station NAME] [--date yyyy-MM-dd]
//   torva-store postgresql://host:port/database[?host=socket-folder] [--user NAME] [same options]
// On PostgreSQL the server login is --user (or PGUSER, or the address's user), its password comes
// from PGPASSWORD and the password of the host role TORVA_USER from CF_ROLE_PASSWORD; passwords are
// never taken from the command line.

#include "hoststore.h"

#include "db/errors.h"

#include <QCoreApplication>
#include <QDate>
#include <QUrl>
#include <cstdio>

namespace {
const char *const kUsage =
    "usage: torva-store <folder> [--empty] [--replace] [--station NAME] [--date yyyy-MM-dd]\n"
    "       torva-store postgresql://host:port/database[?host=SOCKET_FOLDER] [--user NAME] [same options]\n"
    "       (PostgreSQL: server password in PGPASSWORD, host role password in CF_ROLE_PASSWORD)\n";
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString target;
    cf::hoststore::Options options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--empty")) options.demo = false;
        else if (a == QLatin1String("--replace")) options.replace = true;
        else if (a == QLatin1String("--station") && i + 1 < args.size()) options.workstation = args[++i];
        else if (a == QLatin1String("--date") && i + 1 < args.size()) options.today = QDate::fromString(args[++i], QStringLiteral("yyyy-MM-dd"));
        else if (a == QLatin1String("--user") && i + 1 < args.size()) options.adminUser = args[++i];
        else if (!a.startsWith(QLatin1String("--")) && target.isEmpty()) target = a;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (target.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool postgres = target.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive) && target.contains(QLatin1String("://"));
    if (postgres) {
        QUrl url(target);
        if (!url.password().isEmpty()) {
            std::fprintf(stderr, "torva-store: give the server password in PGPASSWORD, not in the address\n");
            return 2;
        }
        if (options.adminUser.isEmpty()) options.adminUser = url.userName();
        if (options.adminUser.isEmpty()) options.adminUser = qEnvironmentVariable("PGUSER");
        if (options.adminUser.isEmpty()) options.adminUser = QStringLiteral("postgres");
        options.adminPassword = qEnvironmentVariable("PGPASSWORD");
        options.rolePassword = qEnvironmentVariable("CF_ROLE_PASSWORD");
        if (options.rolePassword.isEmpty()) {
            std::fprintf(stderr, "torva-store: set CF_ROLE_PASSWORD to the password the host role TORVA_USER shall have\n");
            return 2;
        }
        url.setUserInfo(QString());
        target = url.toString();
    }
    try {
        cf::hoststore::create(target, options);
    } catch (const cf::Error &e) {
        std::fprintf(stderr, "torva-store: %s\n", e.what());
        return 1;
    }
    std::printf("Store created in %s\n", qPrintable(target));
    return 0;
}
