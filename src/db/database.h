#pragma once
// The module's database connection: backend chosen from the server name, session
// parameters, after-connect steps, a statement hook for fault injection, transactions.

#include "db/errors.h"

#include <QDateTime>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace cf {

class Dialect;

enum class Backend { SQLite, PostgreSQL, Oracle };

// Where a "SERVER NAME" value points: "sqlite:<folder>", "postgresql://host:port/db", or an Oracle identifier.
struct ServerTarget {
    Backend backend = Backend::Oracle;
    QString location; // folder, URL or connect identifier
};
ServerTarget parseServerName(const QString &serverName); // throws ConnectionError when malformed

// Whether a driver's native error code means that another writer holds the lock a statement needs:
// SQLite's SQLITE_BUSY and SQLITE_LOCKED (extended codes too), PostgreSQL's SQLSTATE 55P03, 40P01 and
// 40001, Oracle's ORA-00054, ORA-30006 and ORA-00060 (QOCI and QODBC give the number).
bool isLockBusy(Backend backend, const QString &nativeErrorCode);

// How long a statement waits for a lock another writer holds, by default.
inline constexpr int kDefaultLockWaitMs = 3000;

class Database {
public:
    explicit Database(QString name = {});
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void setDatabase(const QString &serverName) { m_database = serverName; }
    void setUserName(const QString &user) { m_userName = user; }
    void setPassword(const QString &password) { m_password = password; }
    void setParam(const QString &key, const QString &value) { m_params.insert(key.toUpper(), value); }
    QString database() const { return m_database; }
    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    QString param(const QString &key) const { return m_params.value(key.toUpper()); }
    QMap<QString, QString> params() const { return m_params; }
    // How long a statement waits for a lock another writer holds before it fails with LockBusyError,
    // in milliseconds; 0: as long as the lock is held. Applied at every (re)open, and at once to an
    // open connection (outside a transaction: on PostgreSQL its rollback would undo the change): the
    // embedded store's busy timeout, PostgreSQL's lock_timeout. Oracle's session has no such setting
    // (see openOracle).
    void setLockWaitMs(int ms);
    int lockWaitMs() const { return m_lockWaitMs; }
    // Copies database, user, password, parameters and the lock wait (the trial login of the password dialog).
    void copySettingsFrom(const Database &other);

    // Opens the connection and runs the after-connect steps. A failure to connect leaves the
    // connection closed (ConnectionError); a failing after-connect step leaves it open.
    void open();
    void close();
    bool isOpen() const;
    // True when the server still answers (a cheap round trip); false after a lost connection.
    bool ping();
    // Closes and opens again (the after-connect steps run again).
    void reopen();
    // True when the connection was opened, not closed by us, and no longer answers (the server
    // went away, the driver dropped it).
    bool connectionLost();
    // Reopens a lost connection (the after-connect steps run again); true when it did. A failed
    // reopen raises ConnectionError and the next call tries again.
    bool recoverConnection();
    // How many times a lost connection was found (a statement, a COMMIT among them, met it).
    quint64 connectionLosses() const { return m_losses; }
    // Before a statement: a connection found closed is reopened; raises DbError when it stays
    // closed, or when it was lost inside a transaction (whose work is gone).
    void ensureOpen();
    // After a failed statement: a lost connection is reopened (a failure to reopen is left for
    // the next statement).
    void statementFailed() noexcept;
    // After a failed statement: as statementFailed, then throws the statement's error: a
    // ConnectionError when the connection was lost (reopened or not), a LockBusyError when the
    // driver's code says another writer holds the lock (isLockBusy), a DbError otherwise.
    [[noreturn]] void failStatement(const QString &message, const QString &nativeErrorCode = {});
    // Times the connection was opened (a change tells that a lost connection was reopened).
    quint64 opens() const { return m_opens; }

    Backend backend() const { return m_backend; }
    const Dialect &dialect() const;
    QSqlDatabase qt() const;
    QString connectionName() const { return m_name; }

    void addAfterConnect(std::function<void(Database &)> step) { m_afterConnect.push_back(std::move(step)); }

    // Called with the statement text before every statement; throwing from it fails that statement.
    void setStatementHook(std::function<void(const QString &)> hook) { m_hook = std::move(hook); }
    void beforeStatement(const QString &sql);
    quint64 statementCount() const { return m_statements; }
    // Called with the text as sent to the driver and the values bound, in placeholder order
    // (measurements that replay a workload elsewhere). Not called for BEGIN/COMMIT/ROLLBACK.
    using TraceHook = std::function<void(const QString &driverText, const std::vector<QVariant> &values)>;
    void setTraceHook(TraceHook hook) { m_trace = std::move(hook); }
    const TraceHook &traceHook() const { return m_trace; }

    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    // Session user as the server names it (upper case), for the embedded store's functions.
    QString sessionUser() const { return m_sessionUser; }

    // PostgreSQL: which of these table columns (table oid, attribute number; oid 0: not a table
    // column) are declared NOT NULL. Read from the catalog once per table and session.
    std::vector<bool> postgresNotNull(const std::vector<std::pair<quint32, int>> &columns);

    // Statements prepared on this connection, by driver text, with the column description of their
    // results; kept until the connection closes (statements prepared once per connection).
    struct Prepared {
        std::unique_ptr<QSqlQuery> query;
        bool described = false;
        QStringList names, driverNames;
        std::vector<int> kinds; // FieldKind
        std::vector<bool> required;
    };
    // The cached statement for a text (nullptr when none); forget drops one after a failure.
    Prepared *prepared(const QString &text);
    Prepared &prepare(const QString &text, std::unique_ptr<QSqlQuery> query);
    void forgetPrepared(const QString &text);

    // Embedded store only: the raw sqlite3 handle (nullptr on other backends).
    void *sqliteHandle() const;
    // The clock SYSDATE reads (empty: the server's own). Kept across reopen. The embedded store reads
    // it at every SYSDATE; PostgreSQL reads it now and at every (re)open, and only in a database that
    // allows a session clock (test stores).
    void setServerClock(std::function<QDateTime()> now);

private:
    void openSqlite(const QString &folder);
    void openPostgres(const QString &url);
    void openOracle(const QString &identifier);
    void applyPostgresClock();
    void applyLockWait();
    void refreshSqliteStatistics();
    [[noreturn]] void failOpen(const QString &message);
    void discardFailedOpen();

    QString m_name;
    QString m_database, m_userName, m_password;
    QMap<QString, QString> m_params;
    Backend m_backend = Backend::Oracle;
    std::unique_ptr<Dialect> m_dialect;
    std::vector<std::function<void(Database &)>> m_afterConnect;
    std::function<void(const QString &)> m_hook;
    TraceHook m_trace;
    std::function<QDateTime()> m_serverClock;
    quint64 m_statements = 0;
    quint64 m_losses = 0;
    quint64 m_opens = 0;
    int m_lockWaitMs = kDefaultLockWaitMs;
    bool m_inTransaction = false;
    qint64 m_statisticsCheckedMs = 0; // steady clock; the embedded store's statistics were last looked at
    QString m_sessionUser;
    struct SqliteState;
    std::unique_ptr<SqliteState> m_sqlite;
    bool m_wanted = false;                        // opened and not closed by us: a connection found closed was lost
    bool m_transactionLost = false;               // a reopen dropped an open transaction: its commit must fail
    std::map<quint32, std::set<int>> m_pgNotNull; // PostgreSQL: NOT NULL columns by table oid, of the tables read
    std::map<QString, Prepared> m_prepared;
};

// RAII transaction: rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.beginTransaction(); }
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_db.rollback();
            } catch (...) {}
        }
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace cf
