// Waits for another writer's lock: bounded, ended by LockBusyError with the driver's text kept, the
// connection usable afterwards; a lost connection stays a ConnectionError.

#include "db/database.h"
#include "db/dialect.h"
#include "db/query.h"
#include "support/test_store.h"

#include <QSqlDatabase>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <optional>
#include <thread>
#include <typeinfo>

using namespace cf;
using cf::test::serverLockWaitMs;
using cf::test::TestStore;

namespace {

// A short bound keeps the waits of these tests short.
constexpr int kShortWaitMs = 300;

double firstLot(TestStore &store)
{
    return store.scalar(QStringLiteral("SELECT MIN(ID_LOTE_ABATE) FROM TORVA_PEC.LOTE_ABATE")).toDouble();
}

// What a save does first: its transaction (on the embedded store, the store's write lock) and the
// dialect's save lock on the lot's row.
void beginSave(Database &db, double lot)
{
    db.beginTransaction();
    const QString lock = db.dialect().saveLock();
    if (lock.isEmpty()) return;
    Query q(db, lock);
    q.setFloat(QStringLiteral("ID_LOTE_ABATE"), lot);
    q.open();
}

// A write of the lot's row outside a transaction.
void touchLot(Database &db, double lot)
{
    Query q(db, QStringLiteral("UPDATE TORVA_PEC.LOTE_ABATE SET NUMERO_LOTE = NUMERO_LOTE WHERE ID_LOTE_ABATE = :L"));
    q.setFloat(QStringLiteral("L"), lot);
    q.exec();
}

// The LockBusyError that f raised; anything else it did fails the test.
std::optional<LockBusyError> lockBusyFrom(const std::function<void()> &f)
{
    try {
        f();
    } catch (const LockBusyError &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "raised " << typeid(e).name() << ": " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "raised nothing";
    return std::nullopt;
}

// The driver drops the connection under the access layer (as when the server goes away).
void dropUnderneath(Database &db)
{
    QSqlDatabase raw = QSqlDatabase::database(db.connectionName(), false);
    raw.close();
}

} // namespace

TEST(LockBusyCodes, DriverCodesThatMeanAnotherWritersLock)
{
    const struct {
        Backend backend;
        const char *code;
        bool busy;
    } cases[] = {
        // SQLite: SQLITE_BUSY, SQLITE_LOCKED and their extended codes; not an error, a constraint, a
        // file that cannot be opened or read.
        {Backend::SQLite, "5", true},
        {Backend::SQLite, "6", true},
        {Backend::SQLite, "261", true}, // SQLITE_BUSY_RECOVERY
        {Backend::SQLite, "517", true}, // SQLITE_BUSY_SNAPSHOT
        {Backend::SQLite, "262", true}, // SQLITE_LOCKED_SHAREDCACHE
        {Backend::SQLite, "1", false},
        {Backend::SQLite, "19", false},
        {Backend::SQLite, "14", false},
        {Backend::SQLite, "10", false},
        {Backend::SQLite, "", false},
        {Backend::SQLite, "-1", false},
        {Backend::SQLite, "database is locked", false},
        // PostgreSQL: lock_not_available, deadlock_detected, serialization_failure; a session ended by
        // the server, a broken link, a statement timeout, a failed transaction, a duplicate key are not.
        {Backend::PostgreSQL, "55P03", true},
        {Backend::PostgreSQL, "40P01", true},
        {Backend::PostgreSQL, "40001", true},
        {Backend::PostgreSQL, "57P01", false},
        {Backend::PostgreSQL, "08006", false},
        {Backend::PostgreSQL, "57014", false},
        {Backend::PostgreSQL, "25P02", false},
        {Backend::PostgreSQL, "23505", false},
        {Backend::PostgreSQL, "", false},
        {Backend::PostgreSQL, "5", false},
        // Oracle (QOCI gives the number, QODBC one per diagnostic record): resource busy, WAIT expired,
        // deadlock; not a lost link (ORA-03113, ORA-03114) or a unique key (ORA-00001).
        {Backend::Oracle, "54", true},
        {Backend::Oracle, "30006", true},
        {Backend::Oracle, "60", true},
        {Backend::Oracle, "ORA-00054", true},
        {Backend::Oracle, "1;60", true},
        {Backend::Oracle, "3113", false},
        {Backend::Oracle, "3114", false},
        {Backend::Oracle, "1", false},
        {Backend::Oracle, "", false},
        {Backend::Oracle, "55P03", false},
        {Backend::Oracle, "5", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLockBusy(c.backend, QLatin1String(c.code)), c.busy) << int(c.backend) << " " << c.code;
}

TEST(LockWaits, AnotherWritersLockEndsTheWaitWithLockBusyError)
{
    TestStore store;
    Database &db = store.db();
    db.setLockWaitMs(kShortWaitMs);
    const double lot = firstLot(store);
    const struct {
        const char *what;
        std::function<void(Database &, double)> run;
    } waiters[] = {{"the save's lock", beginSave}, {"a write of the lot outside a transaction", touchLot}};
    for (const auto &w : waiters) {
        SCOPED_TRACE(w.what);
        // The other connection holds the lock: on the embedded store its BEGIN IMMEDIATE, on a server
        // the lot's row locked FOR UPDATE.
        auto other = store.connect();
        beginSave(*other, lot);
        const quint64 opens = db.opens(), losses = db.connectionLosses();

        const auto e = lockBusyFrom([&] { w.run(db, lot); });
        ASSERT_TRUE(e);
        // The operator's words; the driver's own text kept apart for the error log.
        EXPECT_TRUE(e->detail().contains(QLatin1String("lock"), Qt::CaseInsensitive)) << e->detail().toStdString();
        EXPECT_FALSE(e->message().contains(e->detail())) << e->what();
        // A held lock is no lost connection: nothing was reopened.
        EXPECT_EQ(db.opens(), opens);
        EXPECT_EQ(db.connectionLosses(), losses);

        // After a rollback the same connection answers, and saves once the other writer is done.
        db.rollback();
        EXPECT_GT(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.LOTE_ABATE")).toInt(), 0);
        other->rollback();
        beginSave(db, lot);
        touchLot(db, lot);
        db.commit();
    }
}

TEST(LockWaits, TheBoundIsTheConnectionsFromEveryOpen)
{
    TestStore store;
    Database &db = store.db();
    EXPECT_EQ(serverLockWaitMs(db), kDefaultLockWaitMs);
    const qint64 noBound = db.backend() == Backend::SQLite ? INT_MAX : 0;
    const struct {
        int set;
        qint64 server;
    } cases[] = {{1234, 1234}, {0, noBound}, {kShortWaitMs, kShortWaitMs}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        db.setLockWaitMs(c.set);
        EXPECT_EQ(serverLockWaitMs(db), c.server);
        dropUnderneath(db);
        ASSERT_TRUE(db.recoverConnection());
        EXPECT_EQ(serverLockWaitMs(db), c.server);
        db.reopen();
        EXPECT_EQ(serverLockWaitMs(db), c.server);
    }
    // A trial login of the same settings waits as long.
    Database copy;
    copy.copySettingsFrom(db);
    copy.open();
    EXPECT_EQ(serverLockWaitMs(copy), kShortWaitMs);
}

// The server ends the session while it waits for the lot's lock: the statement fails as a lost
// connection, which is reopened with its bound.
TEST(LockWaits, ASessionEndedWhileItWaitsIsAConnectionError)
{
    TestStore store;
    if (store.backend() != Backend::PostgreSQL) GTEST_SKIP() << "an embedded store's connection is not lost while it waits";
    Database &db = store.db();
    constexpr int kLongWaitMs = 60000; // far longer than the test needs: the session ends first
    db.setLockWaitMs(kLongWaitMs);
    const double lot = firstLot(store);
    auto other = store.connect();
    beginSave(*other, lot);
    const qint64 pid = store.scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();

    std::atomic<bool> ended{false};
    QString enderError;
    std::thread ender([&] {
        try {
            auto third = store.login(QStringLiteral("TORVA"), QStringLiteral("torva"));
            Query waiting(*third, QStringLiteral("SELECT COUNT(*) FROM pg_catalog.pg_locks WHERE pid = :P AND NOT granted"));
            waiting.setInteger(QStringLiteral("P"), pid);
            for (int i = 0; i < 400; ++i) {
                waiting.open();
                if (waiting.field(0).asInteger() > 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            Query end(*third, QStringLiteral("SELECT pg_terminate_backend(CAST(:P AS INTEGER))"));
            end.setInteger(QStringLiteral("P"), pid);
            end.open();
            ended = end.field(0).value().toBool();
        } catch (const Error &e) {
            enderError = e.message();
        }
    });
    try {
        beginSave(db, lot);
        ADD_FAILURE() << "the wait ended without an error";
    } catch (const ConnectionError &) {
    } catch (const std::exception &e) {
        ADD_FAILURE() << "raised " << typeid(e).name() << ": " << e.what();
    }
    ender.join();
    ASSERT_TRUE(enderError.isEmpty()) << enderError.toStdString();
    EXPECT_TRUE(ended);

    db.rollback();
    EXPECT_NE(store.scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong(), pid);
    EXPECT_EQ(serverLockWaitMs(db), kLongWaitMs);
    other->rollback();
}
