#include "hoststore.h"

#include "db/database.h"
#include "db/errors.h"
#include "db/login_hash.h"
#include "db/query.h"
#include "db/role_set_up.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QRandomGenerator>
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

// Demo data with this workstation's name and the day of the carcasses filled in.
QString demoScript(const Options &options)
{
    const QString station = options.workstation.isEmpty() ? defaultWorkstationName() : options.workstation;
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_.\\- ]{1,30}$"));
    if (!safe.match(station).hasMatch()) throw Error(QStringLiteral("Workstation name \"%1\" is not usable").arg(station));
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    QString demo = script(QStringLiteral("sqlite/demo.sql"));
    demo.replace(QStringLiteral("{{ESTACAO}}"), sqlLiteral(station));
    demo.replace(QStringLiteral("{{HOJE}}"), today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
    return demo;
}

// Runs a whole script (several statements) on a PostgreSQL connection.
void execPostgres(Database &db, const QString &sql, const QString &what)
{
    QSqlQuery q(db.qt());
    if (!q.exec(sql)) throw Error(QStringLiteral("%1: %2").arg(what, q.lastError().databaseText().trimmed()));
}

// A text literal that is safe whatever the server's standard_conforming_strings says.
QString pgLiteral(const QString &s)
{
    if (s.contains(QChar(0))) throw Error(QStringLiteral("A text with a NUL character cannot be sent"));
    QString t = s;
    t.replace(u'\\', QStringLiteral("\\\\"));
    t.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("E'") + t + u'\'';
}

// Server address with another database name.
QString withDatabase(const QString &serverName, const QString &database)
{
    QUrl url(serverName);
    url.setPath(u'/' + database);
    url.setUserInfo(QString());
    return url.toString();
}

} // namespace

QStringList demoLogins()
{
    return {QStringLiteral("TORVA:torva"), QStringLiteral("OPERADOR:operador"), QStringLiteral("AJUDANTE:ajudante")};
}

QStringList demoLoginsWithoutRole()
{
    return {QStringLiteral("VISITANTE:visitante")};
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
            if (!options.demo) execScript(db, QStringLiteral("ANALYZE;"), file);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    };
    for (const char *s : kSchemas) create(QLatin1String(s) + QStringLiteral(".db"), script(QStringLiteral("sqlite/%1.sql").arg(QLatin1String(s))));
    create(QStringLiteral("MAIN.db"), QString());

    // The logins, with or without demo data: a store without logins refuses every login.
    {
        QString logins = QStringLiteral("BEGIN;\n");
        for (const QString &entry : demoLogins()) {
            const login::Hash h = login::make(entry.section(u':', 1));
            logins += QStringLiteral("INSERT INTO DB_LOGIN (USERNAME, SALT, DIGEST, ITERATIONS) VALUES ('%1', '%2', '%3', %4);\n")
                          .arg(entry.section(u':', 0, 0), h.salt, h.digest)
                          .arg(h.iterations);
        }
        create(QStringLiteral("TORVA.db"), logins + QStringLiteral("COMMIT;\n"));
    }

    if (!options.demo) return;

    Database db;
    db.setDatabase(QStringLiteral("sqlite:") + dir.absolutePath());
    db.setUserName(QStringLiteral("TORVA"));
    db.setPassword(demoLogins().front().section(u':', 1));
    db.open();
    execScript(static_cast<sqlite3 *>(db.sqliteHandle()), demoScript(options), QStringLiteral("demo data"));
    // The planner's statistics from the start (closing the module's connection keeps them current).
    execScript(static_cast<sqlite3 *>(db.sqliteHandle()), QStringLiteral("ANALYZE;"), QStringLiteral("statistics"));
}

void createPostgres(const QString &serverName, const Options &options)
{
    const ServerTarget target = parseServerName(serverName);
    if (target.backend != Backend::PostgreSQL) throw Error(QStringLiteral("\"%1\" is not a postgresql:// address").arg(serverName));
    if (options.rolePassword.isEmpty()) throw Error(QStringLiteral("The password of the host role TORVA_USER is not given"));
    const QString dbName = QUrl(serverName).path().mid(1);
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!plainName.match(dbName).hasMatch())
        throw Error(QStringLiteral("Database name \"%1\" is not usable (letters, digits and _ only)").arg(dbName));

    auto connectTo = [&](const QString &address) {
        auto db = std::make_unique<Database>();
        db->setDatabase(address);
        db->setUserName(options.adminUser);
        db->setPassword(options.adminPassword);
        db->open();
        return db;
    };
    {
        auto admin = connectTo(withDatabase(serverName, QStringLiteral("postgres")));
        Query exists(*admin, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = :N"));
        exists.setString(QStringLiteral("N"), dbName);
        exists.open();
        if (exists.field(0).asInteger() == 0) execPostgres(*admin, QStringLiteral("CREATE DATABASE \"%1\"").arg(dbName), QStringLiteral("create database"));
    }

    auto db = connectTo(withDatabase(serverName, dbName));
    execPostgres(*db, QStringLiteral("SET client_min_messages TO warning"), QStringLiteral("session"));
    {
        Query q(*db, QStringLiteral("SELECT COUNT(*) FROM pg_namespace WHERE nspname IN ('torva', 'torva_pec', 'torva_pcp', 'torva_ven', 'torva_rh', 'oracle', 'oracle_priv')"));
        q.open();
        if (q.field(0).asInteger() > 0) {
            if (!options.replace) throw Error(QStringLiteral("Database \"%1\" already holds a store").arg(dbName));
            execPostgres(*db, QStringLiteral("DROP SCHEMA IF EXISTS torva, torva_pec, torva_pcp, torva_ven, torva_rh, oracle, oracle_priv CASCADE"),
                         QStringLiteral("drop the old store"));
        }
    }
    Transaction t(*db);
    for (const char *file : {"oracle", "TORVA", "TORVA_PCP", "TORVA_PEC", "TORVA_RH", "TORVA_VEN", "grants"}) {
        const QString name = QStringLiteral("postgresql/%1.sql").arg(QLatin1String(file));
        execPostgres(*db, script(name), name);
    }
    execPostgres(*db, QStringLiteral("SET search_path TO oracle, pg_catalog, public"), QStringLiteral("search path"));
    {
        // The server keeps only the key derived from the role password. The key opens the role, so
        // this statement's values stay out of the server's log where the creator may say so.
        execPostgres(*db, QStringLiteral("SET LOCAL log_parameter_max_length_on_error = 0"), QStringLiteral("role key"));
        execPostgres(*db, QStringLiteral("DO $$ BEGIN PERFORM set_config('log_parameter_max_length', '0', true); "
                                         "EXCEPTION WHEN insufficient_privilege THEN NULL; END $$"),
                     QStringLiteral("role key"));
        QByteArray salt(32, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
        constexpr int rounds = 10000;
        Query q(*db, QStringLiteral("SELECT oracle_priv.set_role_key('torva_user', decode(:SALT, 'hex'), CAST(:ROUNDS AS INTEGER), "
                                    "decode(:KEY, 'hex'))"));
        q.setString(QStringLiteral("SALT"), QString::fromLatin1(salt.toHex()));
        q.setInteger(QStringLiteral("ROUNDS"), rounds);
        q.setSecretString(QStringLiteral("KEY"), QString::fromLatin1(roleKey(options.rolePassword, salt, rounds).toHex()));
        q.exec();
    }
    if (options.demo) {
        // Demo logins: TORVA has the role's rights directly (as the schema owner on the plant's server);
        // the others only after the session enables the role; VISITANTE is not granted it.
        auto login = [&](const QString &entry, bool granted, bool inherit) {
            const QString user = entry.section(u':', 0, 0).toLower(), password = entry.section(u':', 1);
            execPostgres(*db, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                                             "CREATE ROLE %1 LOGIN; END IF; END $$;").arg(user), QStringLiteral("demo login"));
            execPostgres(*db, QStringLiteral("ALTER ROLE %1 LOGIN %2 PASSWORD %3")
                                  .arg(user, inherit ? QStringLiteral("INHERIT") : QStringLiteral("NOINHERIT"), pgLiteral(password)),
                         QStringLiteral("demo login"));
            execPostgres(*db, QStringLiteral("DO $$ BEGIN IF %1pg_has_role('%2', 'torva_user', 'MEMBER') THEN %3 torva_user %4 %2; END IF; END $$;")
                                  .arg(granted ? QStringLiteral("NOT ") : QString(), user, granted ? QStringLiteral("GRANT") : QStringLiteral("REVOKE"),
                                       granted ? QStringLiteral("TO") : QStringLiteral("FROM")),
                         QStringLiteral("demo login"));
        };
        for (const QString &entry : demoLogins()) login(entry, true, entry.startsWith(QLatin1String("TORVA:")));
        for (const QString &entry : demoLoginsWithoutRole()) login(entry, false, false);
        execPostgres(*db, demoScript(options), QStringLiteral("demo data"));
    }
    t.commit();
}

void create(const QString &target, const Options &options)
{
    const QString t = target.trimmed();
    if (t.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive)) {
        createPostgres(t, options);
        return;
    }
    createSqlite(t.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive) ? t.mid(7) : t, options);
}

} // namespace cf::hoststore
