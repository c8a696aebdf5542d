#include "db/database.h"

#include "db/dialect.h"
#include "db/login_hash.h"
#include "db/sqlite_functions.h"
#include "db/types.h"
#include "shell/stage_trace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace cf {

// Files of the embedded store, one per host schema, attached under the schema names.
static const char *const kSchemas[] = {"TORVA", "TORVA_PEC", "TORVA_PCP", "TORVA_VEN", "TORVA_RH"};

namespace {

// Rows an index is read for when the embedded store's statistics are taken again (an estimate, in
// milliseconds even on a table of millions of rows).
constexpr int kAnalysisLimit = 1000;
// A table counts as outgrown when it holds this many times the rows its statistics say (and more than
// kOutgrownMinRows); the statistics are looked at again after kStatisticsEveryMs of a session.
constexpr qint64 kOutgrownFactor = 4;
constexpr qint64 kOutgrownMinRows = 1000;
constexpr qint64 kStatisticsEveryMs = 3600 * 1000;

// The embedded store's busy timeout for a lock wait (0: as long as the lock is held).
int sqliteBusyTimeout(int lockWaitMs) { return lockWaitMs > 0 ? lockWaitMs : std::numeric_limits<int>::max(); }

QString quotedName(const QString &name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// The rows of each result of a statement on a raw handle (first column as text, second as integer).
std::vector<std::pair<QString, qint64>> rowsOf(sqlite3 *db, const QString &sql)
{
    std::vector<std::pair<QString, qint64>> out;
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                         sqlite3_column_int64(st, 1));
    sqlite3_finalize(st);
    return out;
}

// Indexes that the embedded store's statements name (INDEXED BY): a store made before they existed
// gets them when a connection opens (once; afterwards each is only looked up).
const char *const kNamedIndexes[] = {
    "CREATE INDEX IF NOT EXISTS TORVA_PEC.IX_REGISTRO_ABATE_CRACHA ON REGISTRO_ABATE (CRACHA, DATA_ABATE)",
    "CREATE INDEX IF NOT EXISTS TORVA_PEC.IX_REGISTRO_ABATE_DATA_SEQ ON REGISTRO_ABATE (DATA_ABATE, SEQUENCIA_ABATE)",
    "CREATE INDEX IF NOT EXISTS TORVA_PEC.IX_REGISTRO_ABATE_DATA_CLASS ON REGISTRO_ABATE (DATA_ABATE, DATA_CLASSIFICACAO)",
    "CREATE INDEX IF NOT EXISTS TORVA_PEC.IX_CARCACA_PESAGEM_LOTE ON CARCACA_PESAGEM (ID_LOTE_ABATE)",
    "CREATE INDEX IF NOT EXISTS TORVA_PCP.IX_PARAMETRO_BALANCA_ESTACAO ON PARAMETRO_BALANCA (ESTACAO, CODIGO_EMPRESA)",
};

} // namespace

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

bool isLockBusy(Backend backend, const QString &nativeErrorCode)
{
    const QString code = nativeErrorCode.trimmed();
    switch (backend) {
    case Backend::SQLite: {
        bool ok = false;
        // An extended code carries its primary code in the low byte (SQLITE_BUSY_SNAPSHOT, SQLITE_LOCKED_SHAREDCACHE).
        const int primary = code.toInt(&ok) & 0xff;
        return ok && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
    }
    case Backend::PostgreSQL:
        // lock_not_available (lock_timeout, NOWAIT), deadlock_detected, serialization_failure.
        return code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001");
    case Backend::Oracle:
        // Resource busy (NOWAIT), its WAIT n expired, deadlock. QODBC may list several records' codes.
        for (QString part : code.split(u';', Qt::SkipEmptyParts)) {
            part = part.trimmed();
            if (part.startsWith(QLatin1String("ORA-"), Qt::CaseInsensitive)) part = part.mid(4);
            bool ok = false;
            const int n = part.toInt(&ok);
            if (ok && (n == 54 || n == 30006 || n == 60)) return true;
        }
        return false;
    }
    return false;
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
    m_lockWaitMs = other.m_lockWaitMs;
}

void Database::setLockWaitMs(int ms)
{
    m_lockWaitMs = std::max(ms, 0);
    if (isOpen()) applyLockWait();
}

void Database::applyLockWait()
{
    if (m_backend == Backend::SQLite) {
        if (auto *h = static_cast<sqlite3 *>(sqliteHandle())) sqlite3_busy_timeout(h, sqliteBusyTimeout(m_lockWaitMs));
    } else if (m_backend == Backend::PostgreSQL) {
        QSqlQuery q(qt());
        if (!q.exec(QStringLiteral("SET lock_timeout = %1").arg(m_lockWaitMs)))
            throw DbError(QStringLiteral("Cannot set the lock wait: %1").arg(q.lastError().databaseText().trimmed()));
    }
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
    // A writer that holds the store's write lock is waited for this long at most (SQLITE_BUSY then).
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sqliteBusyTimeout(m_lockWaitMs)));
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
        if (!ok)
            failOpen(
                QStringLiteral("ORA-01017: invalid username/password; logon denied (the embedded store has no login "
                               "%1 with that password: check USER NAME and PASSWORD of the settings text)")
                    .arg(user));
    }
    m_sqlite->session.user = user;
    m_sessionUser = user;
    QSqlQuery dual(db);
    if (!dual.exec(QStringLiteral(
            "CREATE TEMP VIEW IF NOT EXISTS DUAL AS SELECT TORVA_SYSDATE() AS SYSDATE, TORVA_USER() AS \"USER\", 'X' AS DUMMY")))
        failOpen(QStringLiteral("Cannot prepare the session: %1").arg(dual.lastError().text()));
    for (const char *index : kNamedIndexes) {
        char *message = nullptr;
        if (sqlite3_exec(handle, index, nullptr, nullptr, &message) != SQLITE_OK) {
            const QString why = QString::fromUtf8(message ? message : "unknown error");
            sqlite3_free(message);
            failOpen(QStringLiteral("Cannot create an index of the embedded store (%1): %2")
                         .arg(QString::fromLatin1(index).section(u' ', 5, 5), why));
        }
    }
    refreshSqliteStatistics();
}

// Tables that outgrew the planner's statistics (history loaded without ANALYZE, sessions killed before
// the optimize at close) are analysed again, each index read in part (analysis_limit); the optimize at
// close uses the same limit. Run when the connection opens and, at a commit, once an hour of a session.
void Database::refreshSqliteStatistics()
{
    auto *h = static_cast<sqlite3 *>(sqliteHandle());
    if (!h || m_inTransaction) return;
    m_statisticsCheckedMs = QDeadlineTimer::current().deadline();
    sqlite3_exec(h, QByteArray("PRAGMA analysis_limit = " + QByteArray::number(kAnalysisLimit)).constData(), nullptr,
                 nullptr, nullptr);
    QStringList outgrown;
    for (const char *s : kSchemas) {
        const QString schema = QLatin1String(s);
        std::map<QString, qint64> analysed;
        for (const auto &[table, rows] :
             rowsOf(h, QStringLiteral("SELECT tbl, MAX(CAST(stat AS INTEGER)) FROM %1.sqlite_stat1 GROUP BY tbl")
                           .arg(schema)))
            analysed[table.toUpper()] = rows;
        for (const auto &row : rowsOf(
                 h,
                 QStringLiteral("SELECT name, 0 FROM %1.sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'")
                     .arg(schema))) {
            const QString &table = row.first;
            // The highest rowid: rows ever added, read from the end of the table.
            const auto top =
                rowsOf(h, QStringLiteral("SELECT 't', MAX(rowid) FROM %1.%2").arg(schema, quotedName(table)));
            const qint64 rows = top.empty() ? 0 : top.front().second;
            const auto it = analysed.find(table.toUpper());
            const qint64 known = it == analysed.end() ? 0 : it->second;
            if (rows > kOutgrownMinRows && rows > kOutgrownFactor * known)
                outgrown << QStringLiteral("ANALYZE %1.%2;").arg(schema, quotedName(table));
        }
    }
    // One transaction: one commit (and sync) for every table analysed.
    if (outgrown.isEmpty()) return;
    const QByteArray analyse =
        (QStringLiteral("BEGIN IMMEDIATE;") + outgrown.join(u' ') + QStringLiteral("COMMIT;")).toUtf8();
    // The statistics only help the planner: a store that refuses them (busy, read-only) is used as it is.
    if (sqlite3_exec(h, analyse.constData(), nullptr, nullptr, nullptr) != SQLITE_OK && !sqlite3_get_autocommit(h))
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
}

namespace {

// libpq's TLS settings from the address's query (?sslmode=verify-full&sslrootcert=...), beside the
// connection's time-out. Any other parameter but host is refused rather than ignored.
QString postgresConnectOptions(const QUrlQuery &query)
{
    static const QStringList tls{QStringLiteral("sslmode"), QStringLiteral("sslrootcert"), QStringLiteral("sslcert"),
                                 QStringLiteral("sslkey"), QStringLiteral("sslcrl")};
    QStringList options{QStringLiteral("connect_timeout=10")};
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) continue;
        if (!tls.contains(key))
            throw ConnectionError(QStringLiteral("SERVER NAME has the parameter \"%1\", which the module does not take "
                                                 "(host, sslmode, sslrootcert, sslcert, sslkey, sslcrl)")
                                      .arg(key));
        // The driver joins the options unquoted: a value must be one word.
        static const QRegularExpression word(QStringLiteral("^[^\\s;'\"\\\\]+$"));
        if (!word.match(value).hasMatch())
            throw ConnectionError(
                QStringLiteral("SERVER NAME's %1 \"%2\" has blanks, quotes or ';', which the driver cannot pass")
                    .arg(key, value));
        options << key + u'=' + value;
    }
    return options.join(u';');
}

} // namespace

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
    db.setConnectOptions(postgresConnectOptions(query));
    if (!db.open()) {
        QString why = db.lastError().databaseText().trimmed();
        if (why.isEmpty()) why = db.lastError().text().trimmed();
        db = QSqlDatabase();
        failOpen(QStringLiteral("Cannot connect to PostgreSQL: %1").arg(why));
    }
    // The oracle schema (DUAL, NVL, SUBSTR, TO_CHAR, ...) comes before the server's own functions. A
    // lock another session holds is waited for m_lockWaitMs at most (55P03 then; 0: no bound). Both
    // are set again whenever a lost connection is reopened.
    QString pathError;
    {
        QSqlQuery path(db);
        if (!path.exec(QStringLiteral("SET search_path TO oracle, pg_catalog, public")) ||
            !path.exec(QStringLiteral("SET lock_timeout = %1").arg(m_lockWaitMs)))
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
    // Oracle has no session setting that bounds a wait for a row lock (DDL_LOCK_TIMEOUT covers DDL
    // only), so m_lockWaitMs is not applied here: a save waits on the lot's row (sql::lockLot) as
    // long as another session holds it. Where the plant wants a bound its DBA sets it: the save
    // lock's text ending in FOR UPDATE WAIT n (ORA-30006 when it expires, a LockBusyError), or a
    // resource plan's MAX_IDLE_BLOCKER_TIME, which ends a session left idle while it blocks others.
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
    if (q.exec(m_backend == Backend::Oracle ? sql::alive : QStringLiteral("SELECT 1")) && q.next()) return true;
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
    ++m_losses;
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

void Database::failStatement(const QString &message, const QString &nativeErrorCode)
{
    const quint64 before = m_opens;
    const bool wasOpen = isOpen();
    statementFailed();
    // A lost connection is told as such whatever its code says.
    if (m_opens != before || (wasOpen && !isOpen())) throw ConnectionError(message);
    if (isLockBusy(m_backend, nativeErrorCode)) throw LockBusyError(message);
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
    CF_STAGE(Begin);
    CF_STATEMENT();
    if (m_inTransaction) throw DbError(QStringLiteral("A transaction is already active"));
    ensureOpen();
    m_transactionLost = false;
    beforeStatement(QStringLiteral("BEGIN"));
    bool ok;
    QSqlError err;
    {
        QSqlDatabase db = qt();
        if (m_backend == Backend::SQLite) {
            // The store's write lock: another writer's is waited for as long as the lock wait allows.
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            err = q.lastError();
        } else {
            ok = db.transaction();
            err = db.lastError();
        }
    }
    if (!ok) failStatement(err.text(), err.nativeErrorCode());
    m_inTransaction = true;
}

void Database::commit()
{
    CF_STAGE(Commit);
    CF_STATEMENT();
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
    QSqlError err;
    {
        QSqlDatabase db = qt();
        if (m_backend == Backend::SQLite) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("COMMIT"));
            err = q.lastError();
        } else {
            ok = db.commit();
            err = db.lastError();
        }
    }
    if (!ok) failStatement(err.text(), err.nativeErrorCode());
    m_inTransaction = false;
    if (m_backend == Backend::SQLite &&
        QDeadlineTimer::current().deadline() - m_statisticsCheckedMs > kStatisticsEveryMs)
        refreshSqliteStatistics();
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
