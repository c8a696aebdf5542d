#include "support/test_store.h"

#include "hoststore.h"

#include <gtest/gtest.h>

namespace cf::test {

TestStore::TestStore(bool demo)
{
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

TestStore::~TestStore() = default;

std::unique_ptr<Database> TestStore::connect(const QString &user, const QString &password) const
{
    auto db = std::make_unique<Database>();
    db->setDatabase(m_serverName);
    db->setUserName(user);
    db->setPassword(password);
    db->open();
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

} // namespace cf::test
