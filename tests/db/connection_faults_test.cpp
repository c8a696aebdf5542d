// Statement faults and lost connections: work is all-or-nothing and a lost connection is
// opened again with its session set-up, without a new Database.

#include "db/database.h"
#include "db/dialect.h"
#include "db/query.h"
#include "db/role_set_up.h"
#include "db/statement_faults.h"
#include "support/test_store.h"

#include <QDir>
#include <QSqlDatabase>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

namespace {

// Rows the tests write: occurrence catalogue entries with their own code prefix.
void insertRow(Database &db, int id)
{
    Query q(db, QStringLiteral("INSERT INTO TORVA_PEC.OCORRENCIA_QUALIDADE (ID_OCORRENCIA_QUALIDADE, CODIGO) VALUES (:id, :codigo)"));
    q.setInteger(QStringLiteral("id"), 9000 + id);
    q.setString(QStringLiteral("codigo"), QStringLiteral("CF-FAULT-%1").arg(id));
    q.exec();
}

int rows(TestStore &store)
{
    return store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.OCORRENCIA_QUALIDADE WHERE CODIGO LIKE 'CF-FAULT-%'")).toInt();
}

void clearRows(TestStore &store)
{
    store.exec(QStringLiteral("DELETE FROM TORVA_PEC.OCORRENCIA_QUALIDADE WHERE CODIGO LIKE 'CF-FAULT-%'"));
}

// The session set-up the module runs after connecting (the host role on a server).
void addSessionSetUp(Database &db, int *count)
{
    db.addAfterConnect([count](Database &d) {
        ++*count;
        Query q(d);
        enableRole(q, cf::test::kRolePassword);
        Query(d, QStringLiteral("CREATE TEMPORARY TABLE CF_SESSION_MARK (X INTEGER)")).exec();
    });
}

// The driver drops the connection under the access layer (as when the server goes away).
void dropUnderneath(Database &db)
{
    QSqlDatabase raw = QSqlDatabase::database(db.connectionName(), false);
    raw.close();
}

} // namespace

TEST(StatementFaults, EveryFailurePointLeavesAllOrNothing)
{
    TestStore store;
    // BEGIN, three inserts, COMMIT: statements 1..5; 6 is past the end.
    for (quint64 n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        clearRows(store);
        bool failed = false;
        {
            StatementFaults faults(store.db());
            faults.failAt(n);
            try {
                Transaction t(store.db());
                for (int id = 1; id <= 3; ++id) insertRow(store.db(), id);
                t.commit();
            } catch (const DbError &e) {
                failed = true;
                EXPECT_TRUE(e.message().contains(QStringLiteral("Injected fault")));
            }
            EXPECT_EQ(faults.fired(), failed);
            EXPECT_EQ(faults.seen(), std::min<quint64>(n, 5));
        }
        EXPECT_FALSE(store.db().inTransaction());
        EXPECT_EQ(rows(store), failed ? 0 : 3);
        // The connection goes on working.
        insertRow(store.db(), 9);
        EXPECT_EQ(rows(store), failed ? 1 : 4);
    }
}

TEST(ConnectionLoss, LostBetweenStatementsIsReopenedWithItsSessionSetUp)
{
    TestStore store;
    int setUps = 0;
    addSessionSetUp(store.db(), &setUps);
    store.db().reopen();
    ASSERT_EQ(setUps, 1);

    for (int round = 1; round <= 3; ++round) {
        dropUnderneath(store.db());
        EXPECT_TRUE(store.db().connectionLost());
        insertRow(store.db(), round); // no error: nothing was in progress
        EXPECT_EQ(setUps, 1 + round);
        // The temporary table exists only in the session the set-up ran in.
        EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM CF_SESSION_MARK")).toInt(), 0);
    }
    EXPECT_EQ(rows(store), 3);
    EXPECT_FALSE(store.db().connectionLost());
}

TEST(ConnectionLoss, LostInsideATransactionUndoesTheWorkAndSaysSo)
{
    TestStore store;
    int setUps = 0;
    addSessionSetUp(store.db(), &setUps);
    store.db().reopen();
    {
        Transaction t(store.db());
        insertRow(store.db(), 1);
        dropUnderneath(store.db());
        try {
            insertRow(store.db(), 2);
            FAIL() << "a statement after the loss must fail";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("lost"))) << e.what();
        }
        EXPECT_THROW(t.commit(), DbError);
    }
    EXPECT_FALSE(store.db().inTransaction());
    EXPECT_EQ(rows(store), 0);
    insertRow(store.db(), 3);
    EXPECT_EQ(rows(store), 1);
}

TEST(ConnectionLoss, UnreachableStoreFailsUntilItIsBack)
{
    TestStore store;
    if (store.backend() != Backend::SQLite) GTEST_SKIP() << "moves the embedded store's folder";
    const QString folder = store.folder(), away = folder + QStringLiteral("-away");
    dropUnderneath(store.db());
    ASSERT_TRUE(QDir().rename(folder, away));
    EXPECT_THROW(insertRow(store.db(), 1), ConnectionError);
    EXPECT_THROW(insertRow(store.db(), 1), ConnectionError);
    ASSERT_TRUE(QDir().rename(away, folder));
    insertRow(store.db(), 1);
    EXPECT_EQ(rows(store), 1);
}

TEST(ConnectionLoss, ClosedOnPurposeIsNotReopened)
{
    TestStore store;
    store.db().close();
    EXPECT_FALSE(store.db().connectionLost());
    EXPECT_THROW(Query(store.db(), QStringLiteral("SELECT 1 FROM DUAL")).open(), DbError);
    EXPECT_FALSE(store.db().isOpen());
}

TEST(ConnectionLoss, ServerEndsTheSession)
{
    TestStore store;
    if (store.backend() != Backend::PostgreSQL) GTEST_SKIP() << "needs a server that can end a session";
    int setUps = 0;
    addSessionSetUp(store.db(), &setUps);
    store.db().reopen();
    const int pid = store.scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
    auto other = store.login(QStringLiteral("TORVA"), QStringLiteral("torva"));
    Query kill(*other, QStringLiteral("SELECT pg_terminate_backend(CAST(:pid AS INTEGER))"));
    kill.setInteger(QStringLiteral("pid"), pid);
    kill.open();
    // The statement that meets the dead session fails; the connection is then open again.
    EXPECT_THROW(insertRow(store.db(), 1), DbError);
    EXPECT_EQ(setUps, 2);
    EXPECT_NE(store.scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt(), pid);
    insertRow(store.db(), 2);
    EXPECT_EQ(rows(store), 1);
}
