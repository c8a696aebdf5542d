// cf-report-bench: how long the day's report takes on a real day with years of history.
//
//   cf-report-bench --backend sqlite|postgresql [--days 730] [--carcasses 1500] [--runs 5]
//
// Creates a store, fills it with --days days of history before the measured day (each day
// --carcasses carcasses in lots of 100, classified over three stations every 20 s each, with their
// weighings and an occurrence on every tenth), three station journals with the same history, and
// times the whole report (read, PDF, CSV files) of the last day. Prints a Markdown table.

#include "db/database.h"
#include "db/errors.h"
#include "db/query.h"
#include "hoststore.h"
#include "report/shift_report.h"
#include "report/shift_report_gui.h"
#include "station/station_journal.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <iostream>
#include <sys/resource.h>

using namespace cf;

namespace {

constexpr int kStations = 3;
const QDate kFirstDay(2023, 1, 2);

void exec(Database &db, const QString &sql)
{
    Query q(db, sql);
    q.exec();
}

// History and the measured day: days [0, days], the last one being the report's.
void fillHost(Database &db, bool pg, int days, int perDay)
{
    const QString first = kFirstDay.toString(Qt::ISODate);
    const int lotsPerDay = (perDay + 99) / 100;
    QString dayN, carN, lotN, dateOf, timeOf, badgeOf;
    if (pg) {
        dayN = QStringLiteral("generate_series(0, %1) d").arg(days);
        carN = QStringLiteral("generate_series(1, %1) k").arg(perDay);
        lotN = QStringLiteral("generate_series(1, %1) l").arg(lotsPerDay);
        dateOf = QStringLiteral("(date '%1' + d)::timestamp").arg(first);
        timeOf = QStringLiteral("(timestamp '%1 06:00:00' + d * interval '1 day' + k * 20 * interval '1 second' / %2)").arg(first).arg(kStations);
        badgeOf = QStringLiteral("lpad(k::text, 4, '0') || to_char(date '%1' + d, 'YYYYMMDD') || 'A'").arg(first);
    } else {
        // The embedded store's generator: recursive series.
        dayN = QStringLiteral("D");
        carN = QStringLiteral("K");
        lotN = QStringLiteral("L");
        dateOf = QStringLiteral("date('%1', '+' || d || ' days') || ' 00:00:00'").arg(first);
        timeOf = QStringLiteral("datetime('%1 06:00:00', '+' || d || ' days', '+' || (k * 20 / %2) || ' seconds')").arg(first).arg(kStations);
        badgeOf = QStringLiteral("substr('0000' || k, -4) || replace(date('%1', '+' || d || ' days'), '-', '') || 'A'").arg(first);
    }
    const QString with = pg ? QString()
                            : QStringLiteral("WITH RECURSIVE D(d) AS (SELECT 0 UNION ALL SELECT d + 1 FROM D WHERE d < %1), "
                                             "K(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM K WHERE k < %2), "
                                             "L(l) AS (SELECT 1 UNION ALL SELECT l + 1 FROM L WHERE l < %3) ")
                                  .arg(days)
                                  .arg(perDay)
                                  .arg(lotsPerDay);
    const QString lotId = QStringLiteral("(100000 + d * %1 + (k - 1) / 100)").arg(lotsPerDay);
    const QString carId = QStringLiteral("(1000000 + d * %1 + k)").arg(perDay);
    exec(db, with + QStringLiteral("INSERT INTO TORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, NUMERO_LOTE, SEQUENCIA, DATA_ABATE) "
                                   "SELECT 100000 + d * %1 + l - 1, 10, 'H' || d || '-' || l, l, %2 FROM %3, %4")
                        .arg(lotsPerDay)
                        .arg(dateOf, dayN, lotN));
    exec(db, with + QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
                                   "PESO1, PESO2, DATA_PESAGEM) SELECT %1, %2, 'BALANCA01', 1, 120, 118, %3 FROM %4, %5")
                        .arg(carId, lotId, dateOf, dayN, carN));
    exec(db, with + QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, DATA_ABATE, "
                                   "SEQUENCIA_ABATE, CRACHA, CLASSIFICADO, IMPRIMIU, ID_CARCACA_PESAGEM, DATA_CLASSIFICACAO, "
                                   "USUARIO_CLASSIFICACAO) SELECT %1, %2, 1, %3, k, %4, 1, 1, %1, %5, 'OPERADOR' FROM %6, %7")
                        .arg(carId, lotId, dateOf, badgeOf, timeOf, dayN, carN));
    exec(db, with + QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE_OCORRENCIA (ID_REGISTRO_ABATE, ID_OCORRENCIA_QUALIDADE, BANDA) "
                                   "SELECT %1, 1 + k % 5, CASE WHEN k % 20 = 0 THEN 'B' ELSE 'A' END FROM %2, %3 WHERE k % 10 = 0")
                        .arg(carId, dayN, carN));
    if (pg) exec(db, QStringLiteral("ANALYZE"));
}

// One journal per station, holding every day's classified events of its carcasses.
void fillJournals(const QString &folder, int days, int perDay)
{
    for (int s = 0; s < kStations; ++s) {
        const QString ws = QStringLiteral("ESTACAO%1").arg(s + 1, 2, 10, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(QStringLiteral("journal-%1.sqlite").arg(ws));
        { StationJournal create(path); }
        const QString name = QStringLiteral("bench-journal-%1").arg(s);
        {
            QSqlDatabase j = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            j.setDatabaseName(path);
            if (!j.open()) throw Error(j.lastError().text());
            QSqlQuery q(j);
            const QString sql = QStringLiteral(
                "WITH RECURSIVE D(d) AS (SELECT 0 UNION ALL SELECT d + 1 FROM D WHERE d < %1), "
                "K(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM K WHERE k < %2) "
                "INSERT INTO events (at, workstation, company, slaughter_date, kind, badge, sequence, lot, side, user_name, detail) "
                "SELECT strftime('%Y-%m-%dT%H:%M:%S.000', '%3 06:00:00', '+' || d || ' days', '+' || (k * 20 / %4) || ' seconds'), "
                "'%5', 1, date('%3', '+' || d || ' days'), 'classified', "
                "substr('0000' || k, -4) || replace(date('%3', '+' || d || ' days'), '-', '') || 'A', k, NULL, 'A', 'OPERADOR', "
                "'3 etiquetas' FROM D, K WHERE k % %4 = %6")
                                    .arg(days)
                                    .arg(perDay)
                                    .arg(kFirstDay.toString(Qt::ISODate))
                                    .arg(kStations)
                                    .arg(ws)
                                    .arg(s);
            if (!q.exec(sql)) throw Error(q.lastError().text());
        }
        QSqlDatabase::removeDatabase(name);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QString backend = QStringLiteral("sqlite");
    int days = 730, perDay = 1500, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString a = QString::fromLocal8Bit(argv[i]), v = QString::fromLocal8Bit(argv[i + 1]);
        if (a == QLatin1String("--backend")) backend = v;
        else if (a == QLatin1String("--days")) days = v.toInt();
        else if (a == QLatin1String("--carcasses")) perDay = v.toInt();
        else if (a == QLatin1String("--runs")) runs = std::max(1, v.toInt());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QDate day = kFirstDay.addDays(days);
    const bool pg = backend == QLatin1String("postgresql");
    std::vector<double> total, read;
    double fillSeconds = 0;
    qint64 carcasses = 0, history = 0;
    try {
        hoststore::Options o;
        o.workstation = QStringLiteral("ESTACAO01");
        o.today = day.addDays(1); // the demo's own carcasses stay off the measured day
        o.replace = true;
        Database db(QStringLiteral("report-bench"));
        if (pg) {
            QUrl url(qEnvironmentVariable("CF_TEST_PG"));
            if (url.isEmpty()) throw Error(QStringLiteral("CF_TEST_PG is not set (scripts/pg_cluster.sh start)"));
            o.adminUser = url.userName();
            o.demoLogins = true;
            o.adminPassword = url.password();
            o.rolePassword = QUuid::createUuid().toString(QUuid::Id128);
            url.setUserInfo(QString());
            url.setPath(QStringLiteral("/cf_report_bench"));
            hoststore::createPostgres(url.toString(), o);
            db.setDatabase(url.toString());
            db.setUserName(o.adminUser);
            db.setPassword(o.adminPassword);
        } else {
            hoststore::createSqlite(tmp.filePath(QStringLiteral("store")), o);
            db.setDatabase(QStringLiteral("sqlite:") + tmp.filePath(QStringLiteral("store")));
            db.setUserName(QStringLiteral("TORVA"));
            db.setPassword(QStringLiteral("torva"));
        }
        db.open();
        const QString journals = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(journals);
        QElapsedTimer fill;
        fill.start();
        fillHost(db, pg, days, perDay);
        fillJournals(journals, days, perDay);
        fillSeconds = fill.elapsed() / 1000.0;
        {
            Query q(db, QStringLiteral("SELECT COUNT(*) N FROM TORVA_PEC.REGISTRO_ABATE"));
            q.open();
            history = q.field(QStringLiteral("N")).asInteger();
        }

        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            const ShiftReport r = buildShiftReport(db, day, journals);
            read.push_back(t.nsecsElapsed() / 1e6);
            const QString pdf = tmp.filePath(QStringLiteral("relatorio.pdf"));
            writeShiftReportPdf(r, pdf);
            writeReportCsv(r, pdf);
            total.push_back(t.nsecsElapsed() / 1e6);
            carcasses = r.table(QStringLiteral("resumo"))->rows[0][1].toLongLong();
            if (i == runs - 1)
                for (const auto &[what, ms] : r.timings) std::cerr << "  " << qPrintable(what) << ": " << ms << " ms\n";
        }
    } catch (const Error &e) {
        std::cerr << "cf-report-bench: " << qPrintable(e.message()) << "\n";
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double med = median(total);
    std::cout << "### Day report, " << (pg ? "PostgreSQL" : "embedded store (SQLite)") << "\n\n"
              << "| Figure | Value | Target |\n|---|---|---|\n"
              << "| Carcasses on the day (three stations) | " << carcasses << " | |\n"
              << "| Carcass records in the store (" << days << " days of history) | " << history << " | |\n"
              << "| Reading the day (host store and journals), median of " << runs << " | " << median(read) << " ms | |\n"
              << "| Whole report (read, PDF, CSV), median of " << runs << " | " << med << " ms | < 2 s: " << (med < 2000 ? "met" : "**missed**") << " |\n"
              << "| Whole report, slowest | " << *std::max_element(total.begin(), total.end()) << " ms | |\n"
              << "| Filling the history (not part of the report) | " << fillSeconds << " s | |\n"
              << "| Peak memory (max RSS) | " << ru.ru_maxrss / 1024.0 << " MiB | |\n\n";
    return med < 2000 ? 0 : 1;
}
