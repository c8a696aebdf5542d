// The host role on the shared server with the server logging every statement and its values:
// the log holds neither the role password nor anything that enables the role again.

#include "db/dialect.h"
#include "db/role_set_up.h"
#include "shell/global_library.h"
#include "support/test_store.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

namespace {

QString logSince(const QString &path, qint64 offset)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return {};
    return QString::fromUtf8(f.readAll());
}

bool hasRole(Database &db)
{
    Query q(db, QStringLiteral("SELECT current_user"));
    q.open();
    return q.field(0).asString() == QLatin1String("torva_user");
}

} // namespace

TEST(RoleOnTheServer, StatementLogOpensNothing)
{
    TestStore store;
    if (store.backend() != Backend::PostgreSQL) GTEST_SKIP() << "the embedded store has no host role";
    const QString logPath = qEnvironmentVariable("CF_TEST_PG_DIR") + QStringLiteral("/server.log");
    ASSERT_TRUE(QFileInfo::exists(logPath)) << "the throw-away cluster's log: " << logPath.toStdString();
    // Every statement of this store's new sessions is logged with its values.
    store.execAsOwner(QStringLiteral("DO $$ BEGIN "
                                     "EXECUTE format('ALTER DATABASE %I SET log_statement = ''all''', current_database()); "
                                     "EXECUTE format('ALTER DATABASE %I SET log_min_duration_statement = 0', current_database()); "
                                     "EXECUTE format('ALTER DATABASE %I SET log_parameter_max_length = -1', current_database()); "
                                     "END $$"));
    const qint64 start = QFileInfo(logPath).size();

    // The module's session set-up for a login that has no rights without the role; then a second
    // session, as after a lost connection.
    TGlobal_Library lib;
    Database &db = lib.DBXConnection;
    db.setDatabase(store.serverName());
    db.setUserName(QStringLiteral("OPERADOR"));
    db.setPassword(QStringLiteral("operador"));
    db.setParam(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1"));
    db.open();
    EXPECT_TRUE(hasRole(db));
    db.reopen();
    EXPECT_TRUE(hasRole(db));

    // The log shows both set-ups with the answers they sent (the log is on)...
    QString log;
    static const QRegularExpression answer(QStringLiteral("\\b[0-9a-f]{64}\\b"));
    auto answers = [&] {
        QSet<QString> out;
        for (auto it = answer.globalMatch(log); it.hasNext();) out.insert(it.next().captured(0));
        return out;
    };
    for (QDeadlineTimer t(30000); !t.hasExpired(); QThread::msleep(50)) {
        log = logSince(logPath, start);
        if (answers().size() >= 2) break;
    }
    ASSERT_GE(answers().size(), 2) << log.toStdString();
    EXPECT_GE(log.count(QLatin1String("oracle.set_role")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("role_challenge"))) << log.toStdString();

    // ...but not the password, nor the key the server keeps.
    EXPECT_FALSE(log.contains(cf::test::kRolePassword, Qt::CaseInsensitive));
    auto other = store.login(QStringLiteral("OPERADOR"), QStringLiteral("operador"));
    const Dialect &d = other->dialect();
    {
        Query c(*other, d.roleChallenge());
        c.open();
        const QByteArray key = roleKey(cf::test::kRolePassword, QByteArray::fromHex(c.field(QStringLiteral("SALT")).asString().toLatin1()),
                                       int(c.field(QStringLiteral("ROUNDS")).asInteger()));
        EXPECT_FALSE(log.contains(QString::fromLatin1(key.toHex()), Qt::CaseInsensitive));
    }

    // Every value the log holds, offered as the answer by a new session of the same login (as is,
    // and after a challenge of its own), opens nothing.
    QSet<QString> values;
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    for (auto it = quoted.globalMatch(log); it.hasNext();) values.insert(it.next().captured(1));
    static const QRegularExpression hex(QStringLiteral("\\b[0-9a-fA-F]{32,}\\b"));
    for (auto it = hex.globalMatch(log); it.hasNext();) values.insert(it.next().captured(0));
    ASSERT_FALSE(values.isEmpty());
    for (const QString &value : values) {
        for (const bool challenged : {false, true}) {
            SCOPED_TRACE(value.toStdString() + (challenged ? " after a challenge" : ""));
            if (challenged) Query(*other, d.roleChallenge()).open();
            Query q(*other, d.setRole(QString()));
            q.setString(Dialect::roleProofParam(), value);
            EXPECT_THROW(q.exec(), DbError);
            EXPECT_FALSE(hasRole(*other));
        }
    }
    // The right answer still works for that session.
    Query q(*other);
    enableRole(q, cf::test::kRolePassword);
    EXPECT_TRUE(hasRole(*other));
}
