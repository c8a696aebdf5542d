#pragma once
// A fresh host store per test: created in a temporary folder (or, with CF_TEST_BACKEND=postgresql,
// as a new database on the server named by CF_TEST_PG), opened, removed afterwards.

#include "db/database.h"
#include "db/query.h"

#include <QDate>
#include <QTemporaryDir>
#include <memory>

namespace cf::test {

// Workstation name of the demo station rows in test stores.
inline const QString kStation = QStringLiteral("ESTACAO01");
// Day of the demo carcasses in test stores.
inline QDate demoDay() { return QDate(2024, 9, 16); }
// Password of the host role TORVA_USER in test stores.
inline const QString kRolePassword = QStringLiteral("cf-role-test");

// Backend the tests of this run use (CF_TEST_BACKEND: sqlite, the default, or postgresql).
Backend testBackend();

// What a login refused for its password reports on the backend of this run.
inline QLatin1String refusedLoginText()
{
    return testBackend() == Backend::PostgreSQL ? QLatin1String("password authentication failed") : QLatin1String("ORA-01017");
}

// The lock wait the connection's server applies, in milliseconds: the embedded store's busy timeout,
// PostgreSQL's lock_timeout (0: none).
qint64 serverLockWaitMs(Database &db);

class TestStore {
public:
    // demo: load the demo data (station kStation, carcasses of demoDay()).
    explicit TestStore(bool demo = true);
    ~TestStore();
    TestStore(const TestStore &) = delete;
    TestStore &operator=(const TestStore &) = delete;

    Database &db() { return *m_db; }
    Backend backend() const { return m_backend; }
    QString serverName() const { return m_serverName; }
    QString folder() const { return m_dir.path(); }

    // Opens another connection to the same store (a second station). On a server with the host
    // role the role is enabled, as the module's session set-up does.
    std::unique_ptr<Database> connect(const QString &user = QStringLiteral("TORVA"), const QString &password = QStringLiteral("torva")) const;
    // Opens a connection and does nothing more (a trial login).
    std::unique_ptr<Database> login(const QString &user, const QString &password) const;

    // Runs a statement (test set-up or check) and returns the first column of its first row.
    QVariant scalar(const QString &sql);
    void exec(const QString &sql);
    // Runs a set-up statement as the owner of the host schemas (a test table's DDL and grants): on
    // the server the host role may not create objects.
    void execAsOwner(const QString &sql);

private:
    void createPostgres(bool demo);

    Backend m_backend = Backend::SQLite;
    QTemporaryDir m_dir;
    QString m_serverName;
    QString m_pgDatabase; // database of this store on the server, dropped at the end
    std::unique_ptr<Database> m_db;
};

} // namespace cf::test
