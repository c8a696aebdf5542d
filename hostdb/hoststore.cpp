#include "hoststore.h"

#include "db/database.h"
#include "db/errors.h"
#include "db/login_hash.h"
#include "db/query.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <map>
#include <sqlite3.h>
#include <string>

namespace cf::hoststore {

const std::map<std::string, std::string> &scripts();

namespace {

const char *const kSchemas[] = {"TORVA", "TORVA_PEC", "TORVA_PCP", "TORVA_VEN", "TORVA_RH"};

QString script(const QString &name)
{
    const auto &all = scripts();
    const auto it = all.find(name.toStdString());
    if (it == all.end()) throw Error(QStringLiteral("Missing script %1").arg(name));
    return QString::fromStdString(it->second);
}

void execScript(sqlite3 *db, const QString &sql, const QString &what)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "unknown error");
        sqlite3_free(err);
        throw Error(QStringLiteral("%1: %2").arg(what, msg));
    }
}

QString sqlLiteral(const QString &s)
{
    QString t = s;
    t.replace(u'\'', QStringLiteral("''"));
    return t;
}

} // namespace

QStringList demoLogins()
{
    return {QStringLiteral("TORVA:torva"), QStringLiteral("OPERADOR:operador"), QStringLiteral("AJUDANTE:ajudante")};
}

QString defaultWorkstationName()
{
    QString name = QSysInfo::machineHostName();
    if (name.isEmpty()) name = QHostInfo::localHostName();
    name = name.left(15);
    QString out;
    for (QChar c : name) out += (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
    return out;
}

void createSqlite(const QString &folder, const Options &options)
{
    QDir dir(folder);
    if (dir.exists() && QFile::exists(dir.filePath(QStringLiteral("MAIN.db")))) {
        if (!options.replace) throw Error(QStringLiteral("\"%1\" already holds a store").arg(folder));
        for (const char *s : kSchemas) QFile::remove(dir.filePath(QLatin1String(s) + QStringLiteral(".db")));
        QFile::remove(dir.filePath(QStringLiteral("MAIN.db")));
    }
    if (!dir.exists() && !QDir().mkpath(folder)) throw Error(QStringLiteral("Cannot create folder \"%1\"").arg(folder));

    auto create = [&](const QString &file, const QString &sql) {
        sqlite3 *db = nullptr;
        const QByteArray path = dir.filePath(file).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            throw Error(QStringLiteral("Cannot create %1: %2").arg(file, msg));
        }
        try {
            if (!sql.isEmpty()) execScript(db, sql, file);
            execScript(db, QStringLiteral("PRAGMA journal_mode=WAL;"), file);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    };
    for (const char *s : kSchemas) create(QLatin1String(s) + QStringLiteral(".db"), script(QStringLiteral("sqlite/%1.sql").arg(QLatin1String(s))));
    create(QStringLiteral("MAIN.db"), QString());

    if (!options.demo) return;

    Database db;
    db.setDatabase(QStringLiteral("sqlite:") + dir.absolutePath());
    db.setUserName(QStringLiteral("TORVA"));
    db.open();
    const QString station = options.workstation.isEmpty() ? defaultWorkstationName() : options.workstation;
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_.\\- ]{1,30}$"));
    if (!safe.match(station).hasMatch()) throw Error(QStringLiteral("Workstation name \"%1\" is not usable").arg(station));
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    QString demo = script(QStringLiteral("sqlite/demo.sql"));
    demo.replace(QStringLiteral("{{ESTACAO}}"), sqlLiteral(station));
    demo.replace(QStringLiteral("{{HOJE}}"), today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
    execScript(static_cast<sqlite3 *>(db.sqliteHandle()), demo, QStringLiteral("demo data"));
    for (const QString &entry : demoLogins()) {
        const QString user = entry.section(u':', 0, 0), password = entry.section(u':', 1);
        const login::Hash h = login::make(password);
        Query q(db, QStringLiteral("INSERT INTO TORVA.DB_LOGIN (USERNAME, SALT, DIGEST, ITERATIONS) VALUES (:U, :S, :D, :I)"));
        q.setString(QStringLiteral("U"), user).setString(QStringLiteral("S"), h.salt).setString(QStringLiteral("D"), h.digest);
        q.setInteger(QStringLiteral("I"), h.iterations);
        q.exec();
    }
}

} // namespace cf::hoststore
