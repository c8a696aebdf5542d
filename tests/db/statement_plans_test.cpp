// Plans of the station's statements on the embedded store whatever its statistics say, statistics
// taken again when a table outgrew them, and every listed statement text prepared by the store.

#include "db/database.h"
#include "db/dialect.h"
#include "db/sqlparams.h"
#include "hoststore.h"
#include "station/station_sql.h"
#include "support/module_statements.h"
#include "support/test_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace cf;

namespace {

// An embedded demo store of its own (on either test run: the plans are the embedded store's).
struct EmbeddedStore {
    QTemporaryDir dir;
    Database db;
    EmbeddedStore()
    {
        hoststore::Options o;
        o.workstation = QStringLiteral("ESTACAO01");
        o.today = QDate(2024, 9, 16);
        hoststore::createSqlite(dir.filePath(QStringLiteral("store")), o);
        db.setDatabase(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("store")));
        db.setUserName(QStringLiteral("TORVA"));
        db.setPassword(QStringLiteral("torva"));
        db.open();
    }
    sqlite3 *handle() { return static_cast<sqlite3 *>(db.sqliteHandle()); }

    // EXPLAIN QUERY PLAN of a text (named markers stay unbound), one line per step.
    QStringList plan(const QString &sql)
    {
        QStringList out;
        sqlite3_stmt *st = nullptr;
        const QByteArray text = ("EXPLAIN QUERY PLAN " + sql).toUtf8();
        if (sqlite3_prepare_v2(handle(), text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
            return {QString::fromUtf8(sqlite3_errmsg(handle()))};
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
        sqlite3_finalize(st);
        return out;
    }
    qint64 scalar(const QString &sql)
    {
        sqlite3_stmt *st = nullptr;
        const QByteArray text = sql.toUtf8();
        qint64 v = -1;
        if (sqlite3_prepare_v2(handle(), text.constData(), int(text.size()), &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
};

} // namespace

// The demo store's statistics (a few rows per table, as a store whose history arrived without ANALYZE
// keeps them) lead the planner to read the classified list from the purchase orders; the texts the
// embedded store runs read the carcass by the day's index first, then the rest by their keys.
TEST(StatementPlans, EmbeddedStoreReadsTheDayWhateverTheStatistics)
{
    EmbeddedStore s;
    const QStringList written = s.plan(station_sql::Q_CarcacasClassificadasDesde);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_FALSE(written.front().startsWith(QLatin1String("SEARCH r ")))
        << "the fixture no longer shows the fault: " << written.join(u'|').toStdString();

    const struct {
        const QString *text;
        const char *first; // the plan's first step
    } cases[] = {
        {&station_sql::Q_Registro, "SEARCH R USING INDEX IX_REGISTRO_ABATE_CRACHA"},
        {&station_sql::Q_UltimaSeq, "SEARCH R USING INDEX IX_REGISTRO_ABATE_DATA_SEQ"},
        {&station_sql::Q_Pesagem, "SEARCH C USING INDEX IX_CARCACA_PESAGEM_LOTE"},
        {&station_sql::Q_CarcacasClassificadas, "SEARCH r USING INDEX IX_REGISTRO_ABATE_DATA_SEQ"},
        {&station_sql::Q_CarcacasClassificadasDesde, "SEARCH r USING INDEX IX_REGISTRO_ABATE_DATA_CLASS"},
        {&station_sql::Q_CarcacaClassificada, "SEARCH r USING INDEX sqlite_autoindex_REGISTRO_ABATE_1"},
    };
    for (const auto &c : cases) {
        const QString sent = s.db.dialect().translate(*c.text);
        const QStringList plan = s.plan(sent);
        ASSERT_FALSE(plan.isEmpty());
        EXPECT_TRUE(plan.front().startsWith(QLatin1String(c.first))) << plan.join(u'|').toStdString();
        for (const QString &step : plan) EXPECT_FALSE(step.startsWith(QLatin1String("SCAN"))) << step.toStdString();
        // The other servers get the text as written.
        EXPECT_EQ(Dialect::create(Backend::Oracle)->translate(*c.text), *c.text);
        EXPECT_FALSE(Dialect::create(Backend::PostgreSQL)->translate(*c.text).contains(QLatin1String("INDEXED BY")));
    }
}

// A table that grew far past its statistics without ANALYZE gets them again when a connection opens.
TEST(StatementPlans, OutgrownStatisticsAreTakenAgainAtOpen)
{
    EmbeddedStore s;
    const qint64 before = s.scalar(QStringLiteral(
        "SELECT MAX(CAST(stat AS INTEGER)) FROM TORVA_PEC.sqlite_stat1 WHERE tbl = 'ORDEM_COMPRA_GADO'"));
    ASSERT_GT(before, 0);
    ASSERT_LT(before, 100);
    s.db.close();
    {
        // Rows added behind the module's back, as a bulk load does.
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open((s.dir.filePath(QStringLiteral("store/TORVA_PEC.db"))).toUtf8().constData(), &raw),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 20000) "
                               "INSERT INTO ORDEM_COMPRA_GADO (ID_ORDEM_COMPRA_GADO, CODIGO_EMPRESA, DATA_ORDEM) "
                               "SELECT 5000000 + I, 1, '2020-01-01 00:00:00' FROM N",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    s.db.open();
    const qint64 after = s.scalar(QStringLiteral(
        "SELECT MAX(CAST(stat AS INTEGER)) FROM TORVA_PEC.sqlite_stat1 WHERE tbl = 'ORDEM_COMPRA_GADO'"));
    EXPECT_GT(after, 5000);
    // Statistics that fit are left alone: the next opening analyses nothing.
    s.db.close();
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open((s.dir.filePath(QStringLiteral("store/TORVA_PEC.db"))).toUtf8().constData(), &raw),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "UPDATE sqlite_stat1 SET stat = '12345 1' WHERE tbl = 'ORDEM_COMPRA_GADO'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    s.db.open();
    EXPECT_EQ(s.scalar(QStringLiteral("SELECT stat FROM TORVA_PEC.sqlite_stat1 WHERE tbl = 'ORDEM_COMPRA_GADO'")),
              12345);
}

// A store made before the indexes the statements name existed gets them when a connection opens; the
// badge lookup runs on it as on a new store.
TEST(StatementPlans, IndexesTheStatementsNameAreCreatedOnAnOlderStore)
{
    EmbeddedStore s;
    s.db.close();
    const struct {
        const char *file, *index;
    } dropped[] = {
        {"TORVA_PEC.db", "IX_REGISTRO_ABATE_CRACHA"},   {"TORVA_PEC.db", "IX_REGISTRO_ABATE_DATA_SEQ"},
        {"TORVA_PEC.db", "IX_REGISTRO_ABATE_DATA_CLASS"}, {"TORVA_PEC.db", "IX_CARCACA_PESAGEM_LOTE"},
        {"TORVA_PCP.db", "IX_PARAMETRO_BALANCA_ESTACAO"},
    };
    for (const auto &d : dropped) {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(s.dir.filePath(QStringLiteral("store/") + QLatin1String(d.file)).toUtf8().constData(), &raw),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, (QByteArray("DROP INDEX ") + d.index).constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    s.db.open();
    for (const auto &d : dropped)
        EXPECT_EQ(s.scalar(QStringLiteral("SELECT COUNT(*) FROM %1.sqlite_schema WHERE type = 'index' AND name = '%2'")
                               .arg(QString::fromLatin1(d.file).section(u'.', 0, 0), QLatin1String(d.index))),
                  1)
            << d.index;
    const QStringList plan = s.plan(s.db.dialect().translate(station_sql::Q_Registro));
    ASSERT_FALSE(plan.isEmpty());
    EXPECT_TRUE(plan.front().startsWith(QLatin1String("SEARCH R USING INDEX IX_REGISTRO_ABATE_CRACHA")))
        << plan.join(u'|').toStdString();
}

// Every statement text the units list for this store's dialect is accepted by the store itself: the
// embedded store and the PostgreSQL server prepare each one as translate() sends it (tables, columns,
// functions and the dialect's own texts), without running it.
TEST(StatementTexts, EveryListedTextPreparesOnTheStore)
{
    test::TestStore store;
    Database &db = store.db();
    const Dialect &dialect = db.dialect();
    const Statements all = test::moduleStatements(dialect);
    ASSERT_FALSE(all.empty());
    for (const auto &[name, text] : all) {
        const QString sent = dialect.translate(text);
        QString error;
        if (store.backend() == Backend::SQLite) {
            auto *handle = static_cast<sqlite3 *>(db.sqliteHandle());
            sqlite3_stmt *st = nullptr;
            const QByteArray bytes = sent.toUtf8();
            if (sqlite3_prepare_v2(handle, bytes.constData(), int(bytes.size()), &st, nullptr) != SQLITE_OK)
                error = QString::fromUtf8(sqlite3_errmsg(handle));
            sqlite3_finalize(st);
        } else if (text.startsWith(QLatin1String("SAVEPOINT")) || text.contains(QLatin1String(" SAVEPOINT "))) {
            continue; // the server prepares no transaction statement; the record set's tests run them
        } else {
            // The server's own markers, one per distinct name; the server infers their types.
            QStringList names;
            const QString numbered = sqlparams::rewrite(sent, [&](std::size_t, const sqlparams::Marker &m) {
                qsizetype i = 0;
                while (i < names.size() && names[i].compare(m.name, Qt::CaseInsensitive) != 0) ++i;
                if (i == names.size()) names << m.name;
                return QStringLiteral("$%1").arg(i + 1);
            });
            QSqlQuery q(db.qt());
            if (!q.prepare(numbered)) error = q.lastError().text();
        }
        EXPECT_TRUE(error.isEmpty()) << name.toStdString() << ": " << error.toStdString() << "\n" << sent.toStdString();
    }
}
