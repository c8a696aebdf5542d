#pragma once
// A fresh host store per test: created in a temporary folder, opened, removed afterwards.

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

class TestStore {
public:
    // demo: load the demo data (station kStation, carcasses of demoDay()).
    explicit TestStore(bool demo = true);
    ~TestStore();

    Database &db() { return *m_db; }
    QString serverName() const { return m_serverName; }
    QString folder() const { return m_dir.path(); }

    // Opens another connection to the same store (a second station, a trial login).
    std::unique_ptr<Database> connect(const QString &user = QStringLiteral("TORVA"), const QString &password = QStringLiteral("torva")) const;

    // Runs a statement (test set-up or check) and returns the first column of its first row.
    QVariant scalar(const QString &sql);
    void exec(const QString &sql);

private:
    QTemporaryDir m_dir;
    QString m_serverName;
    std::unique_ptr<Database> m_db;
};

} // namespace cf::test
