#include "db/database.h"

#include "db/dialect.h"
#include "db/login_hash.h"
#include "db/sqlite_functions.h"
#include "db/types.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <sqlite3.h>

namespace cf {

// Files of the embedded store, one per host schema, attached under the schema names.
static const char *const kSchemas[] = {"TORVA", "TORVA_PEC", "TORVA_PCP", "TORVA_VEN", "TORVA_RH"};

struct Database::SqliteState {
    sqlitefn::Session session;
};

ServerTarget parseServerName(const QString &serverName)
{
    const QString s = serverName.trimmed();
    if (s.isEmpty())
        throw ConnectionError(QStringLiteral(
            "SERVER NAME is empty: give sqlite:<folder>, postgresql://host:port/database or an Oracle connect identifier"));
    if (s.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        const QString folder = s.mid(7).trimmed();
        if (folder.isEmpty()) throw ConnectionError(QStringLiteral("SERVER NAME \"sqlite:\" names no folder"));
        return {Backend::SQLite, folder};
    }
    if (s.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) ||
        s.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive)) {
        const QUrl url(s, QUrl::StrictMode);
        if (!url.isValid() || url.path().size() < 2 || !url.path().startsWith(u'/'))
            throw ConnectionError(QStringLiteral("SERVER NAME is not a valid postgresql://host:port/database address"));
        return {Backend::PostgreSQL, s};
    }
    if (s.contains(QLatin1String("://")))
        throw ConnectionError(QStringLiteral(
            "SERVER NAME uses an unknown scheme; give sqlite:<folder>, postgresql://host:port/database or an Oracle connect identifier"));
    return {Backend::Oracle, s};
}

Database::Database(QString name)
    : m_name(name.isEmpty() ? QStringLiteral("cf-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                            : std::move(name))
{}

Database::~Database() { close(); }

void Database::copySettingsFrom(const Database &other)
{
    m_database = other.m_database;
    m_userName = other.m_userName;
    m_password = other.m_password;
    m_params = other.m_params;
}

const Dialect &Database::dialect() const
{
    if (!m_dialect) throw DbError(QStringLiteral("The database connection is not open"));
    return *m_dialect;
}

QSqlDatabase Database::qt() const { return QSqlDatabase::database(m_name, false); }

bool Database::isOpen() const { return QSqlDatabase::contains(m_name) && qt().isOpen(); }

void *Database::sqliteHandle() const
{
    if (m_backend != Backend::SQLite || !isOpen()) return nullptr;
    const QVariant v = qt().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0) return *static_cast<sqlite3 *const *>(v.constData());
    return nullptr;
}

void Database::failOpen(const QString &message)
{
    // Cleaned up by open() once the opening function's own handles are gone.
    throw ConnectionError(message);
}

void Database::discardFailedOpen()
{
    m_prepared.clear();
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    m_dialect.reset();
    m_sqlite.reset();
}

void Database::open()
{
    if (isOpen()) close();
    const ServerTarget target = parseServerName(m_database);
    m_backend = target.backend;
    try {
        switch (target.backend) {
        case Backend::SQLite: openSqlite(target.location); break;
        case Backend::PostgreSQL: openPostgres(target.location); break;
        case Backend::Oracle: openOracle(target.location); break;
        }
    } catch (const ConnectionError &) {
        discardFailedOpen();
        throw;
    }
    m_dialect = Dialect::create(m_backend);
    m_pgNotNull.clear();
    m_inTransaction = false;
    m_wanted = true;
    ++m_opens;
    for (auto &step : m_afterConnect) step(*this);
}

void Database::openSqlite(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw ConnectionError(
            QStringLiteral("Embedded store folder \"%1\" does not exist (create it with torva-store)").arg(folder));
    QStringList missing;
    for (const char *schema : kSchemas)
        if (!QFileInfo::exists(dir.filePath(QLatin1String(schema) + QStringLiteral(".db"))))
            missing << QLatin1String(schema);
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("MAIN.db")))) missing << QStringLiteral("MAIN");
    if (!missing.isEmpty())
        throw ConnectionError(
            QStringLiteral("Embedded store folder \"%1\" is incomplete (missing %2); create it with torva-store")
                .arg(folder, missing.join(QStringLiteral(", "))));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw ConnectionError(QStringLiteral("Qt's SQLite driver (QSQLITE) is not installed"));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(dir.filePath(QStringLiteral("MAIN.db")));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    if (!db.open()) failOpen(QStringLiteral("Cannot open the embedded store: %1").arg(db.lastError().text()));

    m_sqlite = std::make_unique<SqliteState>();
    m_sqlite->session.now = m_serverClock;
    auto *handle = static_cast<sqlite3 *>(sqliteHandle());
    if (!handle) failOpen(QStringLiteral("The SQLite driver gives no native handle"));
    try {
        sqlitefn::registerAll(handle, &m_sqlite->session);
    } catch (const Error &e) {
        failOpen(e.message());
    }
    for (const char *schema : kSchemas) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(QLatin1String(schema)));
        q.addBindValue(dir.filePath(QLatin1String(schema) + QStringLiteral(".db")));
        if (!q.exec())
            failOpen(QStringLiteral("Cannot attach %1: %2").arg(QLatin1String(schema), q.lastError().text()));
    }

    // Embedded logins: the user and password must match a login of the store; a store without
    // logins refuses every one.
    const QString user = m_userName.trimmed().toUpper();
    {
        QSqlQuery u(db);
        if (!u.prepare(QStringLiteral("SELECT SALT, DIGEST, ITERATIONS FROM TORVA.DB_LOGIN WHERE USERNAME = ?")))
            failOpen(QStringLiteral("The embedded store has no login table"));
        u.addBindValue(user);
        bool ok = false;
        if (u.exec() && u.next())
            ok = login::verify(m_password, {u.value(0).toString(), u.value(1).toString(), u.value(2).toInt()});
        if (!ok) failOpen(QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    }
    m_sqlite->session.user = user;
    m_sessionUser = user;
    QSqlQuery dual(db);
    if (!dual.exec(QStringLiteral(
            "CREATE TEMP VIEW IF NOT EXISTS DUAL AS SELECT TORVA_SYSDATE() AS SYSDATE, TORVA_USER() AS \"USER\", 'X' AS DUMMY")))
        failOpen(QStringLiteral("Cannot prepare the session: %1").arg(dual.lastError().text()));
}

void Database::openPostgres(const QString &address)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw ConnectionError(
            QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed (Debian package libqt6sql6-psql)"));
    const QUrl url(address);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    QString host = url.host();
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("host")))
        host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    db.setHostName(host);
    if (url.port() > 0) db.setPort(url.port());
    db.setDatabaseName(url.path().mid(1));
    // Login roles are lower case; users arrive in upper case, as the plant's server names them.
    db.setUserName(m_userName.toLower());
    db.setPassword(m_password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    if (!db.open()) {
        QString why = db.lastError().databaseText().trimmed();
        if (why.isEmpty()) why = db.lastError().text().trimmed();
        db = QSqlDatabase();
        failOpen(QStringLiteral("Cannot connect to PostgreSQL: %1").arg(why));
    }
    // The oracle schema (DUAL, NVL, SUBSTR, TO_CHAR, ...) comes before the server's own functions.
    QString pathError;
    {
        QSqlQuery path(db);
        if (!path.exec(QStringLiteral("SET search_path TO oracle, pg_catalog, public")))
            pathError = path.lastError().databaseText().trimmed();
    }
    if (!pathError.isEmpty()) failOpen(QStringLiteral("Cannot prepare the session: %1").arg(pathError));
    m_sessionUser = m_userName.toUpper();
    if (m_serverClock) {
        try {
            applyPostgresClock();
        } catch (const DbError &e) {
            failOpen(e.message());
        }
    }
}

void Database::openOracle(const QString &identifier)
{
    QString driver;
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI")))
        driver = QStringLiteral("QOCI");
    else if (QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        driver = QStringLiteral("QODBC");
    else
        throw ConnectionError(
            QStringLiteral("No Oracle driver is installed: Qt needs QOCI (built against Oracle's client) or "
                           "QODBC with Oracle's ODBC driver to reach \"%1\"")
                .arg(identifier));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
    db.setDatabaseName(identifier);
    db.setUserName(m_userName);
    db.setPassword(m_password);
    if (!db.open())
        failOpen(QStringLiteral("Cannot connect to Oracle: %1").arg(db.lastError().databaseText().trimmed()));
    m_sessionUser = m_userName.toUpper();
    if (m_serverClock) {
        try {
            applyPostgresClock();
        } catch (const DbError &e) {
            failOpen(e.message());
        }
    }
}

void Database::close()
{
    m_prepared.clear(); // the driver's statements go before their connection
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            // The embedded store's planner statistics follow the data it now holds.
            if (db.isOpen() && m_backend == Backend::SQLite && !m_inTransaction)
                QSqlQuery(db).exec(QStringLiteral("PRAGMA optimize"));
            if (db.isOpen()) db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    m_dialect.reset();
    m_sqlite.reset();
    m_inTransaction = false;
    m_wanted = false;
}

bool Database::ping()
{
    if (!isOpen()) return false;
    QSqlQuery q(qt());
    if (q.exec(m_backend == Backend::Oracle ? QStringLiteral("SELECT 1 FROM DUAL") : QStringLiteral("SELECT 1")) &&
        q.next())
        return true;
    // A server that refuses the statement inside a failed transaction still answers.
    return m_backend == Backend::PostgreSQL && q.lastError().nativeErrorCode() == QLatin1String("25P02");
}

void Database::reopen()
{
    close();
    open();
}

bool Database::connectionLost() { return m_wanted && !ping(); }

bool Database::recoverConnection()
{
    if (!connectionLost()) return false;
    // The old session is gone with whatever it held (an open transaction included).
    if (m_inTransaction) m_transactionLost = true;
    close();
    m_wanted = true;
    try {
        open();
    } catch (const ConnectionError &) {
        m_wanted = true;
        throw;
    }
    return true;
}

void Database::ensureOpen()
{
    if (isOpen()) return;
    const bool inTransaction = m_inTransaction;
    if (!recoverConnection()) throw DbError(QStringLiteral("The database connection is not open"));
    if (inTransaction)
        throw DbError(
            QStringLiteral("The database connection was lost and has been reopened; the work in progress was undone"));
}

void Database::statementFailed() noexcept
{
    try {
        recoverConnection();
    } catch (...) {}
}

void Database::failStatement(const QString &message)
{
    const quint64 before = m_opens;
    const bool wasOpen = isOpen();
    statementFailed();
    if (m_opens != before || (wasOpen && !isOpen())) throw ConnectionError(message);
    throw DbError(message);
}

void Database::setServerClock(std::function<QDateTime()> now)
{
    m_serverClock = std::move(now);
    if (m_sqlite) m_sqlite->session.now = m_serverClock;
    if (m_backend == Backend::PostgreSQL && isOpen()) {
        try {
            applyPostgresClock();
        } catch (const DbError &) {
            m_serverClock = nullptr;
            throw;
        }
    }
}

Database::Prepared *Database::prepared(const QString &text)
{
    const auto it = m_prepared.find(text);
    return it == m_prepared.end() ? nullptr : &it->second;
}

Database::Prepared &Database::prepare(const QString &text, std::unique_ptr<QSqlQuery> query)
{
    // Statements built with literal values would pile up: past a bound the cache starts over.
    if (m_prepared.size() >= 256) m_prepared.clear();
    Prepared &p = m_prepared[text];
    p = Prepared{};
    p.query = std::move(query);
    return p;
}

void Database::forgetPrepared(const QString &text) { m_prepared.erase(text); }

std::vector<bool> Database::postgresNotNull(const std::vector<std::pair<quint32, int>> &columns)
{
    std::vector<bool> out(columns.size(), false);
    if (m_backend != Backend::PostgreSQL || !isOpen()) return out;
    QStringList missing;
    for (const auto &[table, column] : columns)
        if (table != 0 && !m_pgNotNull.count(table) && !missing.contains(QString::number(table)))
            missing << QString::number(table);
    if (!missing.isEmpty()) {
        QSqlQuery q(qt());
        q.setForwardOnly(true);
        // Plain numbers only (oids from the driver), so the list may be written into the text.
        if (!q.exec(QStringLiteral("SELECT attrelid::int8, attnum FROM pg_catalog.pg_attribute "
                                   "WHERE attrelid IN (%1) AND attnum > 0 AND attnotnull AND NOT attisdropped")
                        .arg(missing.join(u','))))
            return out; // unknown: nothing is required
        for (const QString &t : missing) m_pgNotNull[t.toUInt()];
        while (q.next()) m_pgNotNull[quint32(q.value(0).toLongLong())].insert(q.value(1).toInt());
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto it = m_pgNotNull.find(columns[i].first);
        out[i] = it != m_pgNotNull.end() && it->second.count(columns[i].second) > 0;
    }
    return out;
}

void Database::applyPostgresClock()
{
    // The server reads the session's clock setting; an empty one is its own clock. Reading SYSDATE
    // in the same statement proves the database allows it (a refused setting is undone with it).
    const QString clock = m_serverClock ? toStorageText(m_serverClock()) : QString();
    QSqlQuery q(qt());
    q.prepare(QStringLiteral("SELECT pg_catalog.set_config('oracle.server_clock', $1, false), oracle.sysdate()"));
    q.addBindValue(clock);
    if (!q.exec())
        throw DbError(QStringLiteral("Cannot set the session clock: %1").arg(q.lastError().databaseText().trimmed()));
}

void Database::beforeStatement(const QString &sql)
{
    ++m_statements;
    if (m_hook) m_hook(sql);
}

void Database::beginTransaction()
{
    if (m_inTransaction) throw DbError(QStringLiteral("A transaction is already active"));
    ensureOpen();
    m_transactionLost = false;
    beforeStatement(QStringLiteral("BEGIN"));
    bool ok;
    QString err;
    {
        QSqlDatabase db = qt();
        if (m_backend == Backend::SQLite) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            err = q.lastError().text();
        } else {
            ok = db.transaction();
            err = db.lastError().text();
        }
    }
    if (!ok) failStatement(err);
    m_inTransaction = true;
}

void Database::commit()
{
    if (!m_inTransaction) {
        if (m_transactionLost) {
            m_transactionLost = false;
            throw DbError(QStringLiteral(
                "The database connection was lost and has been reopened; the work in progress was undone"));
        }
        return;
    }
    beforeStatement(QStringLiteral("COMMIT"));
    bool ok;
    QString err;
    {
        QSqlDatabase db = qt();
        if (m_backend == Backend::SQLite) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("COMMIT"));
            err = q.lastError().text();
        } else {
            ok = db.commit();
            err = db.lastError().text();
        }
    }
    if (!ok) failStatement(err);
    m_inTransaction = false;
}

void Database::rollback()
{
    m_transactionLost = false;
    if (!m_inTransaction) return;
    m_inTransaction = false;
    QSqlDatabase db = qt();
    if (m_backend == Backend::SQLite) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        db.rollback();
    }
}

} // namespace cf
