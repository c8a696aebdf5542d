#include "support/test_store.h"

#include "db/dialect.h"
#include "db/role_set_up.h"
#include "hoststore.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <map>
#include <string>

namespace cf::hoststore {
const std::map<std::string, std::string> &scripts();
}

namespace cf::test {

namespace {

// The server of the PostgreSQL runs: CF_TEST_PG=postgresql://ADMIN:PASSWORD@host:port/db?host=SOCKETS.
struct PgServer {
    QUrl url;
    QString user, password;
};

PgServer pgServer()
{
    const QString address = qEnvironmentVariable("CF_TEST_PG");
    if (address.isEmpty())
        throw Error(QStringLiteral("CF_TEST_BACKEND=postgresql but CF_TEST_PG is not set: run the tests through ./test.sh, "
                                   "which starts a PostgreSQL cluster (the server packages must be installed)"));
    PgServer s;
    s.url = QUrl(address);
    s.user = s.url.userName();
    s.password = s.url.password();
    s.url.setUserInfo(QString());
    return s;
}

QString pgAddress(const PgServer &server, const QString &database)
{
    QUrl url = server.url;
    url.setPath(u'/' + database);
    return url.toString();
}

std::unique_ptr<Database> pgAdmin(const PgServer &server, const QString &database = QStringLiteral("postgres"))
{
    auto db = std::make_unique<Database>();
    db->setDatabase(pgAddress(server, database));
    db->setUserName(server.user);
    db->setPassword(server.password);
    // Waits for another test's template build (the advisory lock) as long as it takes.
    db->setLockWaitMs(0);
    db->open();
    return db;
}

void run(Database &db, const QString &sql)
{
    Query q(db, sql);
    q.exec();
}

// Template databases are named after the schema scripts, so a changed script builds a new one.
QString templateName(bool demo)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    for (const auto &[name, text] : hoststore::scripts()) {
        h.addData(QByteArray::fromStdString(name));
        h.addData(QByteArray::fromStdString(text));
    }
    return QStringLiteral("cf_tpl_%1_%2").arg(demo ? QStringLiteral("demo") : QStringLiteral("empty"),
                                              QString::fromLatin1(h.result().toHex().left(10)));
}

} // namespace

qint64 serverLockWaitMs(Database &db)
{
    QSqlQuery q(db.qt());
    const bool ok = q.exec(db.backend() == Backend::SQLite
                               ? QStringLiteral("PRAGMA busy_timeout")
                               : QStringLiteral("SELECT setting FROM pg_catalog.pg_settings WHERE name = 'lock_timeout'")) &&
                    q.next();
    if (!ok) throw Error(QStringLiteral("Cannot read the lock wait: %1").arg(q.lastError().text()));
    return q.value(0).toLongLong();
}

Backend testBackend()
{
    return qEnvironmentVariable("CF_TEST_BACKEND").compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0 ? Backend::PostgreSQL
                                                                                                                  : Backend::SQLite;
}

TestStore::TestStore(bool demo) : m_backend(testBackend())
{
    if (m_backend == Backend::PostgreSQL) {
        createPostgres(demo);
        m_db = connect();
        return;
    }
    if (!m_dir.isValid()) throw Error(QStringLiteral("Cannot create a temporary folder"));
    const QString folder = m_dir.filePath(QStringLiteral("store"));
    hoststore::Options options;
    options.demo = demo;
    options.workstation = kStation;
    options.today = demoDay();
    hoststore::createSqlite(folder, options);
    m_serverName = QStringLiteral("sqlite:") + folder;
    m_db = connect();
}

void TestStore::createPostgres(bool demo)
{
    const PgServer server = pgServer();
    auto admin = pgAdmin(server);
    const QString tpl = templateName(demo);
    {
        // One template per run and kind, built by the first test that needs it.
        run(*admin, QStringLiteral("SELECT pg_advisory_lock(741100)"));
        try {
            Query q(*admin, QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = :N"));
            q.setString(QStringLiteral("N"), tpl);
            q.open();
            if (q.field(0).asInteger() == 0) {
                hoststore::Options options;
                options.demo = demo;
                options.workstation = kStation;
                options.today = demoDay();
                options.adminUser = server.user;
                options.adminPassword = server.password;
                options.rolePassword = kRolePassword;
                options.demoLogins = true;
                try {
                    hoststore::createPostgres(pgAddress(server, tpl), options);
                    // Tests fix the server clock of their connections (Database::setServerClock).
                    auto owner = pgAdmin(server, tpl);
                    run(*owner, QStringLiteral("INSERT INTO oracle_priv.session_clock_allowed VALUES (true)"));
                } catch (...) {
                    run(*admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(tpl));
                    throw;
                }
            }
        } catch (...) {
            run(*admin, QStringLiteral("SELECT pg_advisory_unlock(741100)"));
            throw;
        }
        run(*admin, QStringLiteral("SELECT pg_advisory_unlock(741100)"));
    }
    const QString name = QStringLiteral("cf_t_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    run(*admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY").arg(name, tpl));
    m_pgDatabase = name;
    m_serverName = pgAddress(server, name);
}

TestStore::~TestStore()
{
    m_db.reset();
    if (m_pgDatabase.isEmpty()) return;
    try {
        auto admin = pgAdmin(pgServer());
        run(*admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
    } catch (...) {
        // A store that cannot be dropped stays on the throw-away server.
    }
}

std::unique_ptr<Database> TestStore::login(const QString &user, const QString &password) const
{
    auto db = std::make_unique<Database>();
    db->setDatabase(m_serverName);
    db->setUserName(user);
    db->setPassword(password);
    db->open();
    return db;
}

std::unique_ptr<Database> TestStore::connect(const QString &user, const QString &password) const
{
    auto db = login(user, password);
    Query q(*db);
    enableRole(q, kRolePassword);
    return db;
}

QVariant TestStore::scalar(const QString &sql)
{
    Query q(*m_db, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.field(0).value();
}

void TestStore::exec(const QString &sql)
{
    Query q(*m_db, sql);
    q.exec();
}

void TestStore::execAsOwner(const QString &sql)
{
    if (m_pgDatabase.isEmpty()) {
        exec(sql);
        return;
    }
    auto owner = pgAdmin(pgServer(), m_pgDatabase);
    run(*owner, sql);
}

} // namespace cf::test
