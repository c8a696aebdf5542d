#pragma once
// Fails a chosen statement of a connection (fault-injection runs): installs itself as the
// connection's statement hook while it lives and records every statement it saw.

#include "db/database.h"

#include <QStringList>

namespace cf {

class StatementFaults {
public:
    explicit StatementFaults(Database &db) : m_db(db)
    {
        m_db.setStatementHook([this](const QString &sql) { onStatement(sql); });
    }
    ~StatementFaults() { m_db.setStatementHook({}); }
    StatementFaults(const StatementFaults &) = delete;
    StatementFaults &operator=(const StatementFaults &) = delete;

    // Fails the n-th statement from now on (1: the next one); 0 fails none. Restarts the count.
    void failAt(quint64 n)
    {
        m_failAt = n;
        m_seen = 0;
        m_fired = false;
        m_statements.clear();
    }
    quint64 seen() const { return m_seen; }
    bool fired() const { return m_fired; }
    const QStringList &statements() const { return m_statements; }

private:
    void onStatement(const QString &sql)
    {
        ++m_seen;
        m_statements << sql;
        if (m_failAt != 0 && m_seen == m_failAt) {
            m_fired = true;
            throw DbError(QStringLiteral("Injected fault at statement %1").arg(m_seen));
        }
    }

    Database &m_db;
    quint64 m_failAt = 0;
    quint64 m_seen = 0;
    bool m_fired = false;
    QStringList m_statements;
};

} // namespace cf
