// cf-bench: the station's figures on one backend, printed as a Markdown section.
//
//   cf-bench --backend sqlite|postgresql [--badges N] [--startups N] [--history-days N] [--day-carcasses N]
//   cf-bench --backend sqlite|postgresql --stations N [--seconds S] [--interval MS] [--history-days N]
//
// With --history-days N the figures of the demo store are printed beside those of a store holding N
// days of history (bench/history_store.h) on which a whole day of --day-carcasses is classified; each
// store is measured by a process of its own (--role small|history, --scans FILE).
//
// PostgreSQL: CF_TEST_PG names a server where the benchmark may create databases
// (postgresql://ADMIN:PASSWORD@host:port/postgres?host=SOCKETS; scripts/pg_cluster.sh starts one).
//
// Figures: scan-to-last-label latency through the serial reader with automatic printing (badge
// written to a pseudo-terminal, time until the last label byte arrives at the printer FIFO),
// statements per carcass, start-up (screen shown, reader open), a record layout of 1,000 rows,
// peak memory, and our carcass handling against the same statements run through the database's
// own C API on an identical second store (plus the same label bytes written to a FIFO).

#include "history_store.h"
#include "station_harness.h"

#include "db/sqlite_functions.h"
#include "devices/port_map.h"
#include "hoststore.h"
#include "labels/record_layout_printer.h"
#include "shell/stage_trace.h"
#include "station/station_journal.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <map>
#include <cstdio>
#include <iostream>

using namespace cf;

namespace {

struct Entry {
    enum Kind { Statement, Begin, Commit, Rollback } kind = Statement;
    QString text;
    std::vector<QVariant> values;
    trace::Stage stage = trace::Stage::None; // the module's stage that sent it
    std::int64_t atNs = trace::nowNs();      // when it was sent (steady clock)
};
using Trace = std::vector<Entry>;

// Records what the module sends, in order, into *target (nothing while target is null).
struct Tracer {
    Trace *target = nullptr;
    void attach(Database &db)
    {
        db.setStatementHook([this](const QString &sql) {
            if (!target) return;
            if (sql == QLatin1String("BEGIN")) target->push_back({Entry::Begin, {}, {}, trace::current(), trace::nowNs()});
            else if (sql == QLatin1String("COMMIT")) target->push_back({Entry::Commit, {}, {}, trace::current(), trace::nowNs()});
            else if (sql == QLatin1String("ROLLBACK")) target->push_back({Entry::Rollback, {}, {}, trace::current(), trace::nowNs()});
        });
        db.setTraceHook([this](const QString &text, const std::vector<QVariant> &values) {
            if (target) target->push_back({Entry::Statement, text, values, trace::current(), trace::nowNs()});
        });
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = std::size_t(std::clamp(p * double(v.size() - 1) + 0.5, 0.0, double(v.size() - 1)));
    return v[i];
}

double nowMs() { return double(tools::LabelSink::now()) / 1e6; }

constexpr std::size_t kStages = std::size_t(trace::Stage::Count);
using StageMs = std::array<double, kStages>; // milliseconds per stage of one carcass

// The same statements on the embedded store through sqlite3's C API.
class DirectSqlite {
public:
    ~DirectSqlite()
    {
        if (m_db) sqlite3_close(m_db);
    }
    bool open(const QString &folder, const QString &user, double company, QString *error)
    {
        if (sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/MAIN.db")).constData(), &m_db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            return fail(error);
        sqlite3_busy_timeout(m_db, 15000);
        m_session.user = user;
        m_session.empresa = company;
        sqlitefn::registerAll(m_db, &m_session);
        for (const char *schema : {"TORVA", "TORVA_PEC", "TORVA_PCP", "TORVA_VEN", "TORVA_RH"}) {
            const QByteArray sql = "ATTACH DATABASE '" + QFile::encodeName(folder) + "/" + schema + ".db' AS " + schema;
            if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error);
        }
        if (sqlite3_exec(m_db,
                         "CREATE TEMP VIEW IF NOT EXISTS DUAL AS SELECT TORVA_SYSDATE() AS SYSDATE, TORVA_USER() AS \"USER\", "
                         "'X' AS DUMMY",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(error);
        return true;
    }

    // Runs the entries; false (and error) on the first failure. Each entry's time is added to its stage.
    bool run(const Trace &trace, QString *error, StageMs *stages = nullptr)
    {
        for (const Entry &e : trace) {
            const double t0 = nowMs();
            struct AddTime {
                StageMs *stages;
                std::size_t stage;
                double t0;
                ~AddTime()
                {
                    if (stages) (*stages)[stage] += nowMs() - t0;
                }
            } addTime{stages, std::size_t(e.stage), t0};
            const char *plain = e.kind == Entry::Begin ? "BEGIN IMMEDIATE" : e.kind == Entry::Commit ? "COMMIT"
                                : e.kind == Entry::Rollback                                       ? "ROLLBACK"
                                                                                                  : nullptr;
            if (plain) {
                if (sqlite3_exec(m_db, plain, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error);
                continue;
            }
            const QByteArray sql = e.text.toUtf8();
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) return fail(error);
            bindValues(st, e);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER: m_sink += double(sqlite3_column_int64(st, c)); break;
                    case SQLITE_FLOAT: m_sink += sqlite3_column_double(st, c); break;
                    case SQLITE_TEXT: m_sink += double(sqlite3_column_bytes(st, c)); break;
                    default: break;
                    }
                }
            }
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE) return fail(error);
        }
        return true;
    }

    // Binds a statement's values by position.
    static void bindValues(sqlite3_stmt *st, const Entry &e)
    {
        for (int i = 0; i < int(e.values.size()); ++i) {
            const QVariant &v = e.values[std::size_t(i)];
            if (v.isNull() || !v.isValid()) sqlite3_bind_null(st, i + 1);
            else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) sqlite3_bind_int64(st, i + 1, v.toLongLong());
            else if (v.typeId() == QMetaType::Double) sqlite3_bind_double(st, i + 1, v.toDouble());
            else {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
    }

    // The planner's plan of a statement with its values.
    QString explain(const Entry &e)
    {
        const QByteArray sql = "EXPLAIN QUERY PLAN " + e.text.toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) return QString::fromUtf8(sqlite3_errmsg(m_db));
        bindValues(st, e);
        QStringList lines;
        std::map<int, int> depth;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int id = sqlite3_column_int(st, 0), parent = sqlite3_column_int(st, 1);
            depth[id] = parent && depth.count(parent) ? depth[parent] + 1 : 0;
            lines << QString(depth[id] * 2, u' ') + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
        }
        sqlite3_finalize(st);
        return lines.join(u'\n');
    }

private:
    bool fail(QString *error)
    {
        if (error) *error = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "cannot open");
        return false;
    }
    sqlite3 *m_db = nullptr;
    sqlitefn::Session m_session;
    double m_sink = 0;
};

// The same statements on PostgreSQL through libpq.
class DirectPg {
public:
    ~DirectPg()
    {
        if (m_c) PQfinish(m_c);
    }
    bool open(const QByteArray &conninfo, QString *error)
    {
        m_c = PQconnectdb(conninfo.constData());
        if (PQstatus(m_c) != CONNECTION_OK) return fail(error, nullptr);
        // As the module's connection: the oracle schema first.
        PGresult *r = PQexec(m_c, "SET search_path TO oracle, pg_catalog, public");
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok || fail(error, nullptr);
    }
    bool run(const Trace &trace, QString *error, StageMs *stages = nullptr)
    {
        for (const Entry &e : trace) {
            const double t0 = nowMs();
            struct AddTime {
                StageMs *stages;
                std::size_t stage;
                double t0;
                ~AddTime()
                {
                    if (stages) (*stages)[stage] += nowMs() - t0;
                }
            } addTime{stages, std::size_t(e.stage), t0};
            const char *plain = e.kind == Entry::Begin ? "BEGIN" : e.kind == Entry::Commit ? "COMMIT"
                                : e.kind == Entry::Rollback                               ? "ROLLBACK"
                                                                                          : nullptr;
            PGresult *r;
            if (plain) {
                r = PQexec(m_c, plain);
            } else {
                std::vector<QByteArray> texts(e.values.size());
                std::vector<const char *> ptrs(e.values.size());
                for (std::size_t i = 0; i < e.values.size(); ++i) {
                    const QVariant &v = e.values[i];
                    if (v.isNull() || !v.isValid()) {
                        ptrs[i] = nullptr;
                        continue;
                    }
                    texts[i] = v.typeId() == QMetaType::Double ? QByteArray::number(v.toDouble(), 'g', 17) : v.toString().toUtf8();
                    ptrs[i] = texts[i].constData();
                }
                r = PQexecParams(m_c, e.text.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0);
            }
            const auto status = PQresultStatus(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return fail(error, r);
            for (int row = 0; row < PQntuples(r); ++row)
                for (int c = 0; c < PQnfields(r); ++c) m_sink += double(std::strlen(PQgetvalue(r, row, c)));
            PQclear(r);
        }
        return true;
    }

    QString explain(const Entry &e)
    {
        std::vector<QByteArray> texts(e.values.size());
        std::vector<const char *> ptrs(e.values.size());
        for (std::size_t i = 0; i < e.values.size(); ++i) {
            const QVariant &v = e.values[i];
            if (v.isNull() || !v.isValid()) {
                ptrs[i] = nullptr;
                continue;
            }
            texts[i] = v.typeId() == QMetaType::Double ? QByteArray::number(v.toDouble(), 'g', 17) : v.toString().toUtf8();
            ptrs[i] = texts[i].constData();
        }
        PGresult *r = PQexecParams(m_c, ("EXPLAIN " + e.text).toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0);
        QStringList lines;
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int row = 0; row < PQntuples(r); ++row) lines << QString::fromUtf8(PQgetvalue(r, row, 0));
        else lines << QString::fromUtf8(PQerrorMessage(m_c)).trimmed();
        PQclear(r);
        return lines.join(u'\n');
    }

private:
    bool fail(QString *error, PGresult *r)
    {
        if (error) *error = QString::fromUtf8(PQerrorMessage(m_c)).trimmed();
        if (r) PQclear(r);
        return false;
    }
    PGconn *m_c = nullptr;
    double m_sink = 0;
};

// The planner's statistics (sqlite_stat1 rows) of each file of an embedded store.
using Statistics = std::map<QString, std::vector<std::array<QVariant, 3>>>;

Statistics readStatistics(const QString &folder)
{
    Statistics out;
    for (const char *schema : {"TORVA", "TORVA_PEC", "TORVA_PCP", "TORVA_VEN", "TORVA_RH"}) {
        const QString file = folder + u'/' + QLatin1String(schema) + QStringLiteral(".db");
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT tbl, idx, stat FROM sqlite_stat1", -1, &st, nullptr) == SQLITE_OK) {
                auto &rows = out[file];
                while (sqlite3_step(st) == SQLITE_ROW) {
                    std::array<QVariant, 3> row;
                    for (int c = 0; c < 3; ++c)
                        if (sqlite3_column_type(st, c) != SQLITE_NULL)
                            row[std::size_t(c)] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
                    rows.push_back(row);
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    return out;
}

// Puts statistics read earlier back, as if the rows added since had arrived without ANALYZE.
void writeStatistics(const QString &folder, const Statistics &statistics)
{
    Q_UNUSED(folder);
    for (const auto &[file, rows] : statistics) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_exec(db, "BEGIN; DELETE FROM sqlite_stat1", nullptr, nullptr, nullptr);
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?, ?, ?)", -1, &st, nullptr) == SQLITE_OK) {
                for (const auto &row : rows) {
                    for (int c = 0; c < 3; ++c) {
                        const QByteArray v = row[std::size_t(c)].toString().toUtf8();
                        if (row[std::size_t(c)].isNull()) sqlite3_bind_null(st, c + 1);
                        else sqlite3_bind_text(st, c + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
                    }
                    sqlite3_step(st);
                    sqlite3_reset(st);
                }
            }
            sqlite3_finalize(st);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    }
}

// What the never-forget rule costs at least: one durable (synced) commit of a small row in a SQLite
// journal on the module's data disk before the labels go out.
class DirectJournal {
public:
    ~DirectJournal()
    {
        if (m_insert) sqlite3_finalize(m_insert);
        if (m_db) sqlite3_close(m_db);
    }
    bool open(const QString &file)
    {
        if (sqlite3_open(QFile::encodeName(file).constData(), &m_db) != SQLITE_OK) return false;
        sqlite3_exec(m_db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                           "CREATE TABLE IF NOT EXISTS pending (id INTEGER PRIMARY KEY, at TEXT, badge TEXT, sequence INTEGER)",
                     nullptr, nullptr, nullptr);
        return sqlite3_prepare_v2(m_db, "INSERT INTO pending (at, badge, sequence) VALUES (?, ?, ?)", -1, &m_insert, nullptr) == SQLITE_OK;
    }
    void commitOne(std::size_t n)
    {
        const QByteArray at = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
        const QByteArray badge = QByteArray::number(qulonglong(n)).rightJustified(4, '0') + "20261215A";
        sqlite3_bind_text(m_insert, 1, at.constData(), int(at.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 2, badge.constData(), int(badge.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insert, 3, sqlite3_int64(n));
        sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

// Writes a label job to a printer FIFO as the port does: open, write, close.
void writeLabel(const QByteArray &path, const std::string &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += std::size_t(n);
        else if (errno != EAGAIN && errno != EINTR) break;
    }
    ::close(fd);
}

struct Figures {
    QString backend;
    std::vector<double> scanMs;
    std::vector<quint64> statements;
    double startupFirstMs = 0;
    std::vector<double> startupMs;
    std::vector<double> layoutMs;
    long layoutBytes = 0;
    std::vector<double> oursMs, directMs, directAllMs;
    QString directNote;
    long peakKb = 0;
    int failed = 0;
    QStringList shown;
    // Stage breakdown per carcass (CF_TRACE): own time per stage, host statements within it, the part
    // after the last label byte; the spans of its road; the C API's time per stage.
    std::vector<StageMs> stages, statementsIn, afterLabel, directStages;
    std::vector<StageMs> paintInside; // layout and paint by the module's stage it ran inside
    std::vector<std::array<double, 5>> spans;
};

// One carcass's window, from its badge written to the next badge: the probes' records and marks.
void addWindow(Figures &f, const trace::Taken &t, const tools::StationHarness::Scan &scan, std::int64_t windowEnd)
{
    StageMs own{}, statements{}, after{};
    double probed = 0;
    for (const trace::Record &r : t.records) {
        if (r.endNs < scan.startNs) continue;
        const auto k = std::size_t(r.stage);
        own[k] += double(r.selfNs) / 1e6;
        statements[k] += double(r.statementNs) / 1e6;
        // A probe that straddles the last label byte (the label data statement, whose rows end with the
        // last label) counts after it in proportion to its run after it.
        if (r.endNs > scan.lastLabelNs && r.endNs > r.startNs)
            after[k] += double(r.selfNs) / 1e6 *
                        (double(r.endNs - std::max(r.startNs, scan.lastLabelNs)) / double(r.endNs - r.startNs));
        probed += double(r.selfNs) / 1e6;
    }
    const double window = double(windowEnd - scan.startNs) / 1e6;
    own[std::size_t(trace::Stage::None)] = std::max(0.0, window - probed);
    // Paint inside a stage of the module's road (a synchronous repaint), or from the event loop (None).
    StageMs paint{};
    for (const trace::Record &p : t.records) {
        if (p.stage != trace::Stage::EventPaint || p.endNs < scan.startNs) continue;
        trace::Stage inside = trace::Stage::None;
        std::int64_t shortest = 0;
        for (const trace::Record &r : t.records) {
            if (r.stage >= trace::Stage::EventTimer || r.stage == trace::Stage::None) continue;
            if (r.startNs <= p.startNs && r.endNs >= p.endNs && (shortest == 0 || r.endNs - r.startNs < shortest)) {
                inside = r.stage;
                shortest = r.endNs - r.startNs;
            }
        }
        paint[std::size_t(inside)] += double(p.selfNs) / 1e6;
    }
    f.paintInside.push_back(paint);
    f.stages.push_back(own);
    f.statementsIn.push_back(statements);
    f.afterLabel.push_back(after);
    const auto queued = t.marks[std::size_t(trace::Mark::Queued)], taken = t.marks[std::size_t(trace::Mark::Taken)];
    auto span = [](std::int64_t a, std::int64_t b) { return a && b && b >= a ? double(b - a) / 1e6 : 0.0; };
    f.spans.push_back({span(scan.startNs, queued), span(queued, taken), span(taken, scan.lastLabelNs),
                       span(scan.lastLabelNs, windowEnd), window});
}

void printStages(const Figures &f)
{
    if (f.stages.empty()) return;
    auto ms = [](double v) { return QString::number(v, 'f', v < 10 ? 3 : 1); };
    auto column = [](const std::vector<StageMs> &v, std::size_t k) {
        std::vector<double> c;
        c.reserve(v.size());
        for (const StageMs &m : v) c.push_back(m[k]);
        return c;
    };
    QTextStream out(stdout);
    out << "#### Where a carcass's time goes: stage breakdown, " << f.backend << " (" << f.stages.size() << " carcasses)\n\n"
        << "Milliseconds per carcass, from its badge written to the next badge written. Own time: inside the stage's "
           "probe, without the stages it called (event-loop stages: the handlers' code outside every other probe). "
           "Statements: host statements (prepare, bind, run, rows read) run by the stage itself. After: the part of "
           "the stage that ran after the last label byte was read (a probe running across it counts in proportion). "
           "C API: the same statements, label bytes and journal "
           "commit of the direct replay, by the stage that sent them.\n\n"
        << "| Stage | Ours median | Ours p99 | Statements, median | After the last label, median | C API median | C API p99 |\n"
        << "|---|---|---|---|---|---|---|\n";
    double sumOurs = 0, sumDirect = 0;
    for (std::size_t k = 1; k <= kStages; ++k) {
        const std::size_t i = k % kStages; // stage None (outside every probe) last
        const auto own = column(f.stages, i), st = column(f.statementsIn, i), af = column(f.afterLabel, i),
                   di = column(f.directStages, i);
        const double om = percentile(own, 0.5), op = percentile(own, 0.99), dm = percentile(di, 0.5), dp = percentile(di, 0.99);
        if (op < 0.0005 && dp < 0.0005) continue;
        sumOurs += om;
        sumDirect += dm;
        out << "| " << trace::stageName(trace::Stage(i)) << " | " << ms(om) << " | " << ms(op) << " | " << ms(percentile(st, 0.5))
            << " | " << ms(percentile(af, 0.5)) << " | " << ms(dm) << " | " << ms(dp) << " |\n";
    }
    out << "| sum of the medians | " << ms(sumOurs) << " | | | | " << ms(sumDirect) << " | |\n\n";
    out << "Layout and paint, by where it ran (median / p99 ms per carcass):";
    for (std::size_t i = 0; i < kStages; ++i) {
        const auto c = column(f.paintInside, i);
        if (percentile(c, 0.99) < 0.0005) continue;
        out << " " << (i == 0 ? "from the event loop" : trace::stageName(trace::Stage(i))) << " " << ms(percentile(c, 0.5)) << " / "
            << ms(percentile(c, 0.99)) << ";";
    }
    out << "\n\n";
    static const char *const names[] = {"badge written to packet queued (pseudo-terminal, reader, event loop)",
                                        "input queue (packet queued to badge taken)", "badge taken to last label byte",
                                        "last label byte to the next badge (rest of the handler, repaint)",
                                        "whole window"};
    out << "| Span of the road | Median | p99 |\n|---|---|---|\n";
    for (std::size_t k = 0; k < 5; ++k) {
        std::vector<double> c;
        for (const auto &sp : f.spans) c.push_back(sp[k]);
        out << "| " << names[k] << " | " << ms(percentile(c, 0.5)) << " | " << ms(percentile(c, 0.99)) << " |\n";
    }
    out << "\n";
}

void printFigures(const Figures &f)
{
    auto ms = [](double v) { return QString::number(v, 'f', v < 10 ? 2 : 1) + QStringLiteral(" ms"); };
    auto ok = [](bool b) { return b ? QStringLiteral("met") : QStringLiteral("**missed**"); };
    const double p99 = percentile(f.scanMs, 0.99);
    const double startMed = percentile(f.startupMs, 0.5);
    std::vector<double> st(f.statements.begin(), f.statements.end());
    const double oursMed = percentile(f.oursMs, 0.5), directMed = percentile(f.directMs, 0.5);
    const double ratio = directMed > 0 ? oursMed / directMed : 0;
    QTextStream out(stdout);
    out << "### " << f.backend << "\n\n"
        << "| Figure | Value | Target |\n|---|---|---|\n"
        << "| Scan to last label, median (" << f.scanMs.size() << " carcasses) | " << ms(percentile(f.scanMs, 0.5)) << " | |\n"
        << "| Scan to last label, p99 | " << ms(p99) << " | < 15 ms over at least 1,000 badges: "
        << (f.scanMs.size() < 1000 ? QStringLiteral("(fewer badges)") : ok(p99 < 15)) << " |\n"
        << "| Scan to last label, max | " << ms(f.scanMs.empty() ? 0 : *std::max_element(f.scanMs.begin(), f.scanMs.end()))
        << " | |\n"
        << "| Statements per carcass (median, min-max) | " << percentile(st, 0.5) << " ("
        << (st.empty() ? 0 : *std::min_element(st.begin(), st.end())) << "-" << (st.empty() ? 0 : *std::max_element(st.begin(), st.end()))
        << ") | |\n"
        << "| Start-up, first opening | " << ms(f.startupFirstMs) << " | < 500 ms: " << ok(f.startupFirstMs < 500) << " |\n"
        << "| Start-up, later openings (median of " << f.startupMs.size() << ") | " << ms(startMed) << " | < 500 ms: "
        << ok(startMed < 500) << " |\n"
        << "| Record layout, 1,000 rows (median of " << f.layoutMs.size() << ") | " << ms(percentile(f.layoutMs, 0.5)) << " ("
        << f.layoutBytes << " bytes) | |\n"
        << "| Carcass handling, ours (median) | " << ms(oursMed) << " | |\n"
        << "| The statements sent before the last label byte, the label bytes and one synced journal commit through the C API (median) | "
        << ms(directMed) << " | |\n"
        << "| All of the carcass's statements through the C API, the list update after the labels included (median) | "
        << ms(percentile(f.directAllMs, 0.5)) << " | |\n"
        << "| Overhead ratio | " << QString::number(ratio, 'f', 2) << "x | < 1.5x: " << ok(ratio > 0 && ratio < 1.5) << " |\n"
        << "| Peak memory (max RSS) | " << QString::number(double(f.peakKb) / 1024.0, 'f', 1) << " MiB | |\n";
    if (f.failed) out << "\n" << f.failed << " badge(s) did not complete.\n";
    if (!f.directNote.isEmpty()) out << "\n" << f.directNote << "\n";
    for (const QString &s : f.shown) out << "\n- shown: " << s;
    out << "\n";
    printStages(f);
}

// A record layout whose data statement gives 1,000 rows (the fields of the demo's text layout).
void addThousandRowLayout(Database &db)
{
    auto run = [&](const QString &sql) {
        Query q(db, sql);
        q.exec();
    };
    run(QStringLiteral("DELETE FROM TORVA_VEN.LAYOUT_EXP_CAMPO WHERE ID_LAYOUT_EXP_CAMPO IN (941, 942, 943, 951, 952, 953)"));
    run(QStringLiteral("DELETE FROM TORVA_VEN.LAYOUT_EXP_REGISTRO WHERE ID_LAYOUT_EXP_REGISTRO IN (94, 95)"));
    run(QStringLiteral("DELETE FROM TORVA_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 9"));
    run(QStringLiteral(
        "INSERT INTO TORVA_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, NOVO_LAYOUT, ATIVO, SQL) VALUES (9, 'Mil linhas', 0, 1, "
        "'WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 1000) "
        "SELECT R.CRACHA, N.I SEQUENCIA_ABATE, ''L-'' || N.I NUMERO_LOTE, 1 + N.I % 3 ORIGEM, ''PECA '' || N.I PECA, R.DATA_ABATE "
        "FROM TORVA_PEC.REGISTRO_ABATE R CROSS JOIN N WHERE R.CRACHA = :CRACHA AND R.DATA_ABATE = :DATA_ABATE "
        "AND R.CODIGO_EMPRESA = :EMPRESA')"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_REGISTRO VALUES (94, 9, 1)"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_REGISTRO VALUES (95, 9, 2)"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_CAMPO VALUES (941, 94, 1, 'T', NULL, 6, 'LOTE: ', 'Rotulo lote')"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_CAMPO VALUES (942, 94, 2, 'V', NULL, 10, 'NUMERO_LOTE', 'Lote')"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_CAMPO VALUES (943, 94, 3, 'V', 'DD/MM/YYYY', 11, 'DATA_ABATE', 'Data')"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_CAMPO VALUES (951, 95, 1, 'T', NULL, 5, 'SEQ: ', 'Rotulo sequencia')"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_CAMPO VALUES (952, 95, 2, 'V', 'FM0000', 5, 'SEQUENCIA_ABATE', 'Sequencia')"));
    run(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_CAMPO VALUES (953, 95, 3, 'V', NULL, 20, 'PECA', 'Peca')"));
}

bool g_stageTrace = true;

// Events dispatched while the trace is on count as the event loop's stages.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!trace::enabled()) return QApplication::notify(receiver, event);
        const trace::Scope scope(trace::eventStage(int(event->type())));
        return QApplication::notify(receiver, event);
    }
};

const char *const kUsage =
    "usage: cf-bench --backend sqlite|postgresql [options]\n"
    "\n"
    "One station through the serial reader (prints a Markdown section):\n"
    "  --badges N          badges scanned on the demo store (default 150; more carcasses are added for N > 150)\n"
    "  --startups N        later openings of the station screen measured (default 10)\n"
    "  --history-days N    also a store with N days of history, measured by a process of its own\n"
    "  --day-carcasses N   carcasses of the day on the history store, all scanned (default 1500)\n"
    "  --no-trace          no stage breakdown (the module's probes stay off)\n"
    "\n"
    "Several cf-station processes on one store (a lot each, then all on one lot):\n"
    "  --stations N        stations (the figures of one station alone are measured too)\n"
    "  --seconds S         length of each phase (default 600; one station alone: at most 120)\n"
    "  --interval MS       a badge every MS milliseconds per station, at a random instant of each (default 2000)\n"
    "\n"
    "Internal: --role small|history, --scans FILE, --explain FILE (the side-by-side run's children).\n"
    "PostgreSQL: CF_TEST_PG names a server where databases may be created (scripts/pg_cluster.sh start).\n"
    "  --help              this text\n";

} // namespace

// Several cf-station processes on one store with its history: one station alone on a lot, then
// every station on a lot of its own, then all on one lot; each offers a badge every intervalMs.
int severalStations(const QString &backend, int stations, int seconds, int intervalMs, int historyDays)
{
    QTemporaryDir tmp;
    const QDate today = QDate::currentDate();
    const bool pg = backend == QLatin1String("postgresql");
    QString serverName;
    std::unique_ptr<Database> db;
    try {
        hoststore::Options o;
        o.workstation = hoststore::defaultWorkstationName();
        o.today = today;
        o.replace = true;
        db = std::make_unique<Database>(QStringLiteral("bench-stations"));
        if (pg) {
            QUrl url(qEnvironmentVariable("CF_TEST_PG"));
            if (url.isEmpty()) throw Error(QStringLiteral("CF_TEST_PG is not set (scripts/pg_cluster.sh start)"));
            o.adminUser = url.userName();
            o.demoLogins = true;
            o.adminPassword = url.password();
            o.rolePassword = QUuid::createUuid().toString(QUuid::Id128);
            qputenv("CF_ROLE_PASSWORD", o.rolePassword.toUtf8());
            url.setUserInfo(QString());
            url.setPath(QStringLiteral("/cf_bench_s"));
            serverName = url.toString();
            hoststore::createPostgres(serverName, o);
            db->setUserName(o.adminUser);
            db->setPassword(o.adminPassword);
        } else {
            hoststore::createSqlite(tmp.filePath(QStringLiteral("store")), o);
            serverName = QStringLiteral("sqlite:") + tmp.filePath(QStringLiteral("store"));
            db->setUserName(QStringLiteral("TORVA"));
            db->setPassword(QStringLiteral("torva"));
        }
        db->setDatabase(serverName);
        db->open();
        if (historyDays > 0) bench::addHistory(*db, {historyDays, 1500, 150, today});
    } catch (const Error &e) {
        std::cerr << "cf-bench: " << qPrintable(e.message()) << "\n";
        return 1;
    }
    auto exec = [&](const QString &sql, const QVariantMap &values = {}) {
        Query q(*db, sql);
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it->typeId() == QMetaType::QDate) q.setDate(it.key(), it->toDate());
            else if (it->typeId() == QMetaType::QString) q.setString(it.key(), it->toString());
            else q.setFloat(it.key(), it->toDouble());
        }
        q.exec();
    };
    auto name = [](int k) { return QStringLiteral("ESTACAO%1").arg(k + 1, 2, 10, QChar(u'0')); };
    auto badge = [&](int n) {
        return QStringLiteral("%1%2%3").arg(n, 4, 10, QChar(u'0')).arg(today.toString(QStringLiteral("yyyyMMdd"))).arg(QChar(n % 2 ? u'A' : u'B'));
    };
    {
        Transaction tx(*db);
        for (int k = 0; k < stations; ++k)
            exec(QStringLiteral("INSERT INTO TORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, TERMINAL_DIF, "
                                "QTDE_IMPRESSORAS_ESTACAO, PORTA_IMPRESSORA_1, RESOLUCAO_IMPRESSORA_ZEBRA, TIPO_LEITOR, PORTA_LEITOR, "
                                "BITS_SEGUNDOS_LEITOR, BITS_DADOS_LEITOR, BITS_PARADA_LEITOR, PARIDADE_LEITOR, CONTROLE_FLUXO_LEITOR, "
                                "TERMINAL_SEM_PORTA_SERIAL) VALUES (:ID, 1, :E, 1, 1, 'LPT1', '1', 'S', 'COM1', 9600, 8, 1, 'NENHUM', "
                                "'NENHUM', 0)"),
                 {{QStringLiteral("ID"), 100 + k}, {QStringLiteral("E"), name(k)}});
        tx.commit();
    }
    const int perStation = std::max(1, seconds * 1000 / std::max(1, intervalMs));
    // One station alone is the reference figure: at most two minutes of it.
    const int alonePerStation = std::min(perStation, std::max(1, 120000 / std::max(1, intervalMs)));
    ::sync();
    int next = 1001, nextLot = 500000;
    struct Phase {
        QString title;
        int stations;
        bool shared;
        std::vector<std::vector<double>> ms, lock;
        int saved = 0, refused = 0, failed = 0, carcasses = 0;
        QStringList problems;
        std::vector<int> lots;
    };
    std::vector<Phase> phases{{QStringLiteral("one station alone"), 1, false, {}, {}, 0, 0, 0, 0, {}, {}},
                              {QStringLiteral("a lot each"), stations, false, {}, {}, 0, 0, 0, 0, {}, {}},
                              {QStringLiteral("all on one lot"), stations, true, {}, {}, 0, 0, 0, 0, {}, {}}};
    const QString station = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/cf-station");
    for (std::size_t pi = 0; pi < phases.size(); ++pi) {
        Phase &ph = phases[pi];
        const int total = ph.stations * (pi == 0 ? alonePerStation : perStation);
        if (next + total > 9999) {
            ph.problems << QStringLiteral("not run: badge numbers exhausted");
            continue;
        }
        // Carcasses and their weighings: per station a lot, or one lot for all, numbers dealt in turn.
        std::vector<QStringList> lists(std::size_t(ph.stations));
        {
            Transaction tx(*db);
            const int lotsNeeded = ph.shared ? 1 : ph.stations;
            for (int l = 0; l < lotsNeeded; ++l) {
                ph.lots.push_back(nextLot);
                exec(QStringLiteral("INSERT INTO TORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, NUMERO_LOTE, SEQUENCIA, DATA_ABATE) "
                                    "VALUES (:L, 10, :N, :S, :D)"),
                     {{QStringLiteral("L"), nextLot}, {QStringLiteral("N"), QStringLiteral("L-%1").arg(nextLot)}, {QStringLiteral("S"), nextLot % 1000},
                      {QStringLiteral("D"), today}});
                ++nextLot;
            }
            for (int i = 0; i < total; ++i) {
                const int n = next + i, k = i % ph.stations, lot = ph.lots[ph.shared ? 0 : std::size_t(k)];
                exec(QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, DATA_ABATE, "
                                    "SEQUENCIA_ABATE, CRACHA, CLASSIFICADO, IMPRIMIU, PROCEDENCIA_FINAL, PROCEDENCIA_FINAL_B) "
                                    "VALUES (:ID, :L, 1, :D, :S, :C, 0, 0, 'SIF', 'SIF')"),
                     {{QStringLiteral("ID"), 8000000 + n}, {QStringLiteral("L"), lot}, {QStringLiteral("D"), today}, {QStringLiteral("S"), n},
                      {QStringLiteral("C"), badge(n)}});
                exec(QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
                                    "ID_TIPIFICACAO_GADO, ID_QUALIDADE_CARCACA, PESO1, PESO2, DATA_PESAGEM) VALUES (:ID, :L, 'BALANCA01', 1, 2, 1, "
                                    "125, 121, :D)"),
                     {{QStringLiteral("ID"), 8000000 + n}, {QStringLiteral("L"), lot}, {QStringLiteral("D"), today}});
                lists[std::size_t(k)] << badge(n);
            }
            tx.commit();
        }
        ph.carcasses = total;
        const QString dir = tmp.filePath(QStringLiteral("phase%1").arg(pi));
        QDir().mkpath(dir + QStringLiteral("/data"));
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int k = 0; k < ph.stations; ++k) {
            QFile f(dir + QStringLiteral("/badges-%1.txt").arg(k));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return 1;
            f.write((lists[std::size_t(k)].join(u'\n') + u'\n').toUtf8());
            f.close();
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ClientName"), name(k));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.remove(QStringLiteral("CF_MODULE_SETTINGS"));
            // Station journals of this phase's own: the previous phase's events are not read again.
            env.insert(QStringLiteral("CF_MODULE_DATA"), dir + QStringLiteral("/data"));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(station, {pg ? QStringLiteral("--server") : QStringLiteral("--store"), pg ? serverName : serverName.mid(7),
                               QStringLiteral("--badges"), f.fileName(), QStringLiteral("--out"), dir + QStringLiteral("/out-%1").arg(k),
                               QStringLiteral("--results"), dir + QStringLiteral("/results-%1.txt").arg(k), QStringLiteral("--ready"),
                               dir + QStringLiteral("/ready-%1").arg(k), QStringLiteral("--go"), dir + QStringLiteral("/go"),
                               QStringLiteral("--timeout"), QStringLiteral("30000"), QStringLiteral("--interval"), QString::number(intervalMs)});
            procs.push_back(std::move(p));
        }
        QElapsedTimer wait;
        wait.start();
        auto allReady = [&] {
            for (int k = 0; k < ph.stations; ++k)
                if (!QFile::exists(dir + QStringLiteral("/ready-%1").arg(k))) return false;
            return true;
        };
        while (!allReady() && wait.elapsed() < 120000) QThread::msleep(50);
        QFile(dir + QStringLiteral("/go")).open(QIODevice::WriteOnly);
        for (auto &p : procs) p->waitForFinished(seconds * 1000 + 300000);
        ph.ms.resize(std::size_t(ph.stations));
        ph.lock.resize(std::size_t(ph.stations));
        std::map<QString, int> savedBy;
        for (int k = 0; k < ph.stations; ++k) {
            QFile f(dir + QStringLiteral("/results-%1.txt").arg(k));
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            while (!f.atEnd()) {
                const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(u'\t');
                if (c.size() < 5) continue;
                if (c[1] == QLatin1String("saved")) {
                    ++ph.saved;
                    ++savedBy[c[0]];
                    ph.ms[std::size_t(k)].push_back(c[3].toDouble());
                    ph.lock[std::size_t(k)].push_back(c[4].toDouble());
                } else if (c[1] == QLatin1String("refused")) {
                    ++ph.refused;
                } else {
                    ++ph.failed;
                }
            }
        }
        // The two-station checks: every carcass once, each with its own weighing.
        int twice = 0;
        for (const auto &[b, count] : savedBy) twice += count > 1;
        QStringList lotList;
        for (int l : ph.lots) lotList << QString::number(l);
        Query c(*db, QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_LOTE_ABATE IN (%1) AND CLASSIFICADO = 1 "
                                    "AND DATA_CLASSIFICACAO IS NOT NULL AND ID_CARCACA_PESAGEM IS NOT NULL").arg(lotList.join(u',')));
        c.open();
        const int classified = int(c.field(0).asInteger());
        Query d(*db, QStringLiteral("SELECT COUNT(*) FROM (SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE "
                                    "WHERE ID_CARCACA_PESAGEM IS NOT NULL GROUP BY ID_CARCACA_PESAGEM HAVING COUNT(*) > 1) X"));
        d.open();
        const int pairedTwice = int(d.field(0).asInteger());
        if (classified != total) ph.problems << QStringLiteral("%1 of %2 carcasses classified").arg(classified).arg(total);
        if (twice) ph.problems << QStringLiteral("%1 carcass(es) saved by two stations").arg(twice);
        if (pairedTwice) ph.problems << QStringLiteral("%1 weighing(s) paired twice").arg(pairedTwice);
        next += total;
    }
    db.reset();

    QTextStream out(stdout);
    auto ms = [](double v) { return QString::number(v, 'f', v < 10 ? 2 : 1) + QStringLiteral(" ms"); };
    out << "#### Several stations: " << (pg ? "PostgreSQL" : "embedded store (SQLite), one store folder") << ", "
        << historyDays << " days of history, a badge every " << intervalMs << " ms per station, " << seconds << " s per phase\n\n"
        << "| Phase | Stations | Saved / carcasses | p99 scan to label, all | p99, worst station | median, all | Lock wait median / p99 / max | Checks |\n"
        << "|---|---|---|---|---|---|---|---|\n";
    std::vector<double> worstP99, allP99;
    for (const Phase &ph : phases) {
        double worst = 0;
        std::vector<double> all, locks;
        for (std::size_t k = 0; k < ph.ms.size(); ++k) {
            worst = std::max(worst, percentile(ph.ms[k], 0.99));
            all.insert(all.end(), ph.ms[k].begin(), ph.ms[k].end());
            locks.insert(locks.end(), ph.lock[k].begin(), ph.lock[k].end());
        }
        worstP99.push_back(worst);
        allP99.push_back(percentile(all, 0.99));
        out << "| " << ph.title << " | " << ph.stations << " | " << ph.saved << " / " << ph.carcasses << " | " << ms(allP99.back()) << " | "
            << ms(worst) << " | "
            << ms(percentile(all, 0.5)) << " | " << ms(percentile(locks, 0.5)) << " / " << ms(percentile(locks, 0.99)) << " / "
            << ms(locks.empty() ? 0 : *std::max_element(locks.begin(), locks.end())) << " | "
            << (ph.problems.isEmpty() && ph.failed == 0 ? QStringLiteral("every carcass once, no weighing twice")
                                                        : ph.problems.join(QStringLiteral("; ")) + QStringLiteral(" (%1 failed)").arg(ph.failed))
            << " |\n";
    }
    // The lock's cost: the same stations on one lot against a lot each, in the same run (the machine's
    // share of the figure cancels); one station alone for reference.
    const double lock = allP99[1] > 0 ? allP99[2] / allP99[1] : 0;
    const double alone = allP99[0] > 0 ? allP99[2] / allP99[0] : 0;
    out << "\nGoal: p99 of " << stations << " stations all on one lot within 1.5x of the same stations on a lot each: "
        << QString::number(lock, 'f', 2) << "x, " << (lock > 0 && lock <= 1.5 ? "met" : "**missed**") << " (" << perStation
        << " badges per station; against one station alone: " << QString::number(alone, 'f', 2) << "x).\n\n";
    bool ok = true;
    for (const Phase &ph : phases) ok = ok && ph.problems.isEmpty() && ph.failed == 0;
    return ok ? 0 : 1;
}

// Runs this program once per store and prints the demo store's figures, then both stores side by
// side and the whole day's first and last hundred badges.
int sideBySide(const QString &backend, int badges, int startups, int historyDays, int dayCarcasses)
{
    QTemporaryDir tmp;
    auto child = [&](const QString &role, QByteArray *output) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each store's run starts with a station journal of its own, not with the previous run's events.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CF_MODULE_DATA"), tmp.filePath(role + QStringLiteral(".data")));
        QDir().mkpath(tmp.filePath(role + QStringLiteral(".data")));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--backend"), backend, QStringLiteral("--badges"), QString::number(badges), QStringLiteral("--startups"),
                 QString::number(startups), QStringLiteral("--history-days"), QString::number(historyDays), QStringLiteral("--day-carcasses"),
                 QString::number(dayCarcasses), QStringLiteral("--role"), role, QStringLiteral("--scans"), tmp.filePath(role),
                 QStringLiteral("--explain"), tmp.filePath(role + QStringLiteral(".plans"))} +
                    (g_stageTrace ? QStringList() : QStringList{QStringLiteral("--no-trace")}));
        p.waitForFinished(-1);
        *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    auto read = [&](const QString &role) {
        std::vector<double> v;
        QFile f(tmp.filePath(role));
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            while (!f.atEnd()) v.push_back(f.readLine().trimmed().toDouble());
        return v;
    };
    QByteArray smallOut, historyOut;
    const bool okSmall = child(QStringLiteral("small"), &smallOut);
    const bool okHistory = child(QStringLiteral("history"), &historyOut);
    // The embedded store whose history arrived without ANALYZE (the demo's statistics).
    QByteArray staleOut;
    const bool withStale = backend != QLatin1String("postgresql");
    const bool okStale = !withStale || child(QStringLiteral("stale"), &staleOut);
    const std::vector<double> small = read(QStringLiteral("small")), day = read(QStringLiteral("history"));
    QTextStream out(stdout);
    out << smallOut;
    auto ms = [](double v) { return QString::number(v, 'f', v < 10 ? 2 : 1) + QStringLiteral(" ms"); };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    auto verdict = [&](double r, double limit) {
        return QString::number(r, 'f', 2) + QStringLiteral("x (< ") + QString::number(limit, 'f', 1) + QStringLiteral("x: ")
            + (r > 0 && r <= limit ? QStringLiteral("met") : QStringLiteral("**missed**")) + u')';
    };
    const std::size_t n = std::min(small.size(), day.size());
    const std::vector<double> first(day.begin(), day.begin() + std::ptrdiff_t(n));
    out << "#### History: demo store against " << historyDays << " days of history (" << n << " badges each)\n\n"
        << "| Per carcass | Demo store | History store | Ratio |\n|---|---|---|---|\n";
    const double m0 = percentile(small, 0.5), m1 = percentile(first, 0.5), p0 = percentile(small, 0.99), p1 = percentile(first, 0.99);
    out << "| Scan to last label, median | " << ms(m0) << " | " << ms(m1) << " | " << verdict(ratio(m1, m0), 1.1) << " |\n"
        << "| Scan to last label, p99 | " << ms(p0) << " | " << ms(p1) << " | " << verdict(ratio(p1, p0), 1.1) << " |\n\n";
    if (day.size() >= 200) {
        const std::vector<double> a(day.begin(), day.begin() + 100), b(day.end() - 100, day.end());
        out << "#### A whole day: " << day.size() << " badges on the history store\n\n"
            << "| Per badge | First hundred | Last hundred | Ratio |\n|---|---|---|---|\n"
            << "| Scan to last label, median | " << ms(percentile(a, 0.5)) << " | " << ms(percentile(b, 0.5)) << " | "
            << verdict(ratio(percentile(b, 0.5), percentile(a, 0.5)), 1.1) << " |\n"
            << "| Scan to last label, p99 | " << ms(percentile(a, 0.99)) << " | " << ms(percentile(b, 0.99)) << " | "
            << QString::number(ratio(percentile(b, 0.99), percentile(a, 0.99)), 'f', 2) << "x |\n\n";
    }
    const long failed = std::count(day.begin(), day.end(), -1.0);
    if (failed) out << failed << " badge(s) of the day did not complete.\n\n";
    QFile plans(tmp.filePath(QStringLiteral("history.plans")));
    if (plans.open(QIODevice::ReadOnly | QIODevice::Text)) {
        out << "<details><summary>Plans of one carcass's statements on the history store</summary>\n\n" << plans.readAll()
            << "</details>\n\n";
    }
    if (withStale) {
        const std::vector<double> st = read(QStringLiteral("stale"));
        auto startup = [&](const QString &r) {
            QFile f(tmp.filePath(r) + QStringLiteral(".startup"));
            return f.open(QIODevice::ReadOnly) ? f.readAll().toDouble() : 0.0;
        };
        const double s0 = startup(QStringLiteral("history")), s1 = startup(QStringLiteral("stale"));
        out << "#### The history store with the demo's statistics (history loaded without ANALYZE), " << st.size() << " badges\n\n"
            << "| Figure | Fresh statistics | The demo's statistics | Ratio |\n|---|---|---|---|\n"
            << "| Connection and station screen ready | " << ms(s0) << " | " << ms(s1) << " | < 500 ms: "
            << (s1 > 0 && s1 < 500 ? "met" : "**missed**") << " |\n"
            << "| Scan to last label, median | " << ms(percentile(day, 0.5)) << " | " << ms(percentile(st, 0.5)) << " | "
            << verdict(ratio(percentile(st, 0.5), percentile(day, 0.5)), 1.1) << " |\n"
            << "| Scan to last label, p99 | " << ms(percentile(day, 0.99)) << " | " << ms(percentile(st, 0.99)) << " | "
            << verdict(ratio(percentile(st, 0.99), percentile(day, 0.99)), 1.1) << " |\n\n";
        const long staleFailed = std::count(st.begin(), st.end(), -1.0);
        if (staleFailed) out << staleFailed << " badge(s) on the store with the demo's statistics did not complete.\n\n";
        QFile stalePlans(tmp.filePath(QStringLiteral("stale.plans")));
        if (stalePlans.open(QIODevice::ReadOnly | QIODevice::Text)) {
            out << "<details><summary>Plans on the history store with the demo's statistics</summary>\n\n" << stalePlans.readAll()
                << "</details>\n\n";
        }
    }
    out << historyOut;
    return okSmall && okHistory && okStale ? 0 : 1;
}

int main(int argc, char **argv)
{
    // Station journals of a run of its own: a workstation's journal left by earlier runs would make
    // each opening read their events.
    const QTemporaryDir moduleData;
    if (qEnvironmentVariableIsEmpty("CF_MODULE_DATA")) qputenv("CF_MODULE_DATA", moduleData.path().toUtf8());
    QString backend = QStringLiteral("sqlite"), role, scansFile, explainFile;

    int badges = 150, startups = 10, historyDays = 0, dayCarcasses = 1500, stations = 0, seconds = 600, intervalMs = 2000;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::cout << kUsage;
            return 0;
        }
        if (a == QLatin1String("--no-trace")) {
            g_stageTrace = false;
            continue;
        }
        if (i + 1 >= argc || !a.startsWith(QLatin1String("--"))) {
            std::cerr << "cf-bench: unknown or incomplete option " << argv[i] << "\n" << kUsage;
            return 2;
        }
        const QString v = QString::fromLocal8Bit(argv[++i]);
        if (a == QLatin1String("--backend")) backend = v;
        else if (a == QLatin1String("--badges")) badges = v.toInt();
        else if (a == QLatin1String("--startups")) startups = v.toInt();
        else if (a == QLatin1String("--history-days")) historyDays = v.toInt();
        else if (a == QLatin1String("--day-carcasses")) dayCarcasses = v.toInt();
        else if (a == QLatin1String("--role")) role = v;
        else if (a == QLatin1String("--scans")) scansFile = v;
        else if (a == QLatin1String("--explain")) explainFile = v;
        else if (a == QLatin1String("--stations")) stations = v.toInt();
        else if (a == QLatin1String("--seconds")) seconds = v.toInt();
        else if (a == QLatin1String("--interval")) intervalMs = v.toInt();
        else {
            std::cerr << "cf-bench: unknown option " << argv[i - 1] << "\n" << kUsage;
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    if (stations > 0) return severalStations(backend, stations, seconds, intervalMs, historyDays);
    if (historyDays > 0 && role.isEmpty()) return sideBySide(backend, badges, startups, historyDays, dayCarcasses);
    // stale: the history store keeps the demo's statistics (loaded without ANALYZE).
    const bool stale = role == QLatin1String("stale");
    const bool history = role == QLatin1String("history") || stale;

    QTemporaryDir tmp;
    const QDate today = QDate::currentDate();
    const QString station = hoststore::defaultWorkstationName();
    QString serverA, folderB, pgB;
    QByteArray pgConninfoB;
    std::unique_ptr<Database> admin;
    Figures f;
    try {
        hoststore::Options o;
        o.workstation = station;
        o.today = today;
        o.replace = true;
        if (backend == QLatin1String("postgresql")) {
            f.backend = QStringLiteral("PostgreSQL");
            QUrl url(qEnvironmentVariable("CF_TEST_PG"));
            if (url.isEmpty()) throw Error(QStringLiteral("CF_TEST_PG is not set (scripts/pg_cluster.sh start)"));
            o.adminUser = url.userName();
            o.demoLogins = true;
            o.adminPassword = url.password();
            o.rolePassword = QUuid::createUuid().toString(QUuid::Id128);
            qputenv("CF_ROLE_PASSWORD", o.rolePassword.toUtf8());
            url.setUserInfo(QString());
            QUrl a = url, b = url;
            a.setPath(history ? QStringLiteral("/cf_bench_h") : QStringLiteral("/cf_bench_a"));
            b.setPath(QStringLiteral("/cf_bench_b"));
            hoststore::createPostgres(a.toString(), o);
            if (!history) hoststore::createPostgres(b.toString(), o);
            serverA = a.toString();
            const QString socket = QUrlQuery(url).queryItemValue(QStringLiteral("host"));
            pgConninfoB = QStringLiteral("host=%1 port=%2 dbname=%3 user=torva password=torva")
                              .arg(socket.isEmpty() ? url.host() : socket)
                              .arg(url.port(5432))
                              .arg(history ? QStringLiteral("cf_bench_h") : QStringLiteral("cf_bench_b"))
                              .toUtf8();
            admin = std::make_unique<Database>(QStringLiteral("bench-admin"));
            admin->setDatabase(serverA);
            admin->setUserName(o.adminUser);
            admin->setPassword(o.adminPassword);
            admin->open();
            if (history) bench::addHistory(*admin, {historyDays, 1500, dayCarcasses, today});
            if (!history && badges > 150) {
                // More of today's carcasses, the same on both stores.
                bench::addHistory(*admin, {0, 1500, badges, today});
                Database other(QStringLiteral("bench-admin-b"));
                other.copySettingsFrom(*admin);
                other.setDatabase(b.toString());
                other.open();
                bench::addHistory(other, {0, 1500, badges, today});
            }
        } else {
            f.backend = QStringLiteral("Embedded store (SQLite)");
            hoststore::createSqlite(tmp.filePath(QStringLiteral("a")), o);
            if (!history) hoststore::createSqlite(tmp.filePath(QStringLiteral("b")), o);
            serverA = QStringLiteral("sqlite:") + tmp.filePath(QStringLiteral("a"));
            folderB = tmp.filePath(history ? QStringLiteral("a") : QStringLiteral("b"));
            if (history) {
                const auto demoStatistics = readStatistics(tmp.filePath(QStringLiteral("a")));
                {
                    Database db(QStringLiteral("bench-history"));
                    db.setDatabase(serverA);
                    db.setUserName(QStringLiteral("TORVA"));
                    db.setPassword(QStringLiteral("torva"));
                    db.open();
                    bench::addHistory(db, {historyDays, 1500, dayCarcasses, today, !stale});
                }
                if (stale) writeStatistics(tmp.filePath(QStringLiteral("a")), demoStatistics);
            }
            for (const QString &store : {QStringLiteral("a"), QStringLiteral("b")}) {
                if (history || badges <= 150) break;
                // More of today's carcasses, the same on both stores.
                Database db(QStringLiteral("bench-more-") + store);
                db.setDatabase(QStringLiteral("sqlite:") + tmp.filePath(store));
                db.setUserName(QStringLiteral("TORVA"));
                db.setPassword(QStringLiteral("torva"));
                db.open();
                bench::addHistory(db, {0, 1500, badges, today});
            }
        }
    } catch (const Error &e) {
        std::cerr << "cf-bench: " << qPrintable(e.message()) << "\n";
        return 1;
    }
    // The stores just written reach the disk now, not behind the first carcasses' commits.
    ::sync();

    Tracer tracer;
    Trace session;
    tools::HarnessOptions ho;
    ho.serverName = serverA;
    ho.outDir = tmp.filePath(QStringLiteral("out"));
    ho.keepLabels = false;
    ho.beforeConnect = [&](Database &db) {
        tracer.attach(db);
        tracer.target = &session;
    };
    tools::StationHarness h(ho);
    h.dialogs.echo = false;
    QString error;
    const double start0 = nowMs();
    if (!h.start(&error)) {
        std::cerr << "cf-bench: " << qPrintable(error) << "\n";
        return 1;
    }
    if (history) {
        h.openStation();
        // Connection (with the statistics looked at) and the station screen ready for the first badge.
        QFile startup(scansFile + QStringLiteral(".startup"));
        if (startup.open(QIODevice::WriteOnly | QIODevice::Text)) startup.write(QByteArray::number(nowMs() - start0, 'f', 1));
        tracer.target = nullptr;
        // A whole day through the serial reader; the statements of one carcass kept for their plans.
        const QStringList list = h.badges(dayCarcasses, today);
        QFile out(scansFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) return 1;
        Trace last;
        for (int i = 0; i < list.size(); ++i) {
            Trace t;
            tracer.target = &t;
            const auto r = h.scan(list[i]);
            tracer.target = nullptr;
            for (int k = 0; k < 3; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents); // idle, as on a line
            out.write(QByteArray::number(r.done ? r.ms : -1.0, 'f', 3) + '\n');
            if (!r.done) ++f.failed;
            if (r.done && i == 150) last = std::move(t);
        }
        out.close();
        h.closeStation();
        // Every statement of a carcass's road, with its plan on this store.
        QFile ex(explainFile);
        if (!explainFile.isEmpty() && ex.open(QIODevice::WriteOnly | QIODevice::Text)) {
            QTextStream e(&ex);
            auto plans = [&](auto &direct) {
                for (const Entry &en : last) {
                    if (en.kind != Entry::Statement) continue;
                    e << "```\n" << QString(en.text).simplified() << "\n--\n" << direct.explain(en) << "\n```\n\n";
                }
            };
            if (backend == QLatin1String("postgresql")) {
                DirectPg pg;
                if (pg.open(pgConninfoB, &error)) plans(pg);
            } else {
                DirectSqlite lite;
                if (lite.open(folderB, QStringLiteral("TORVA"), 1, &error)) plans(lite);
            }
        }
        h.stop();
        return f.failed ? 1 : 0;
    }
    if (admin) addThousandRowLayout(*admin);
    else addThousandRowLayout(h.db());

    // Start-up: the first opening, then openings of an already warm module.
    f.startupFirstMs = h.openStation();
    h.closeStation();
    for (int i = 0; i < startups; ++i) {
        f.startupMs.push_back(h.openStation());
        h.closeStation();
    }
    // Record layout of 1,000 rows on a file port (before the scans classify the day's carcasses).
    {
        (void)QFile(tmp.filePath(QStringLiteral("LPT3.prn"))).open(QIODevice::WriteOnly); // the station creates no target
        portMap().set(QStringLiteral("LPT3"), {PortTarget::Kind::Device, tmp.filePath(QStringLiteral("LPT3.prn")), {}});
        TImprimeEtqClass etq(h.db());
        etq.Pausa = nullptr;
        etq.IDLayout = 9;
        etq.DataAbate = today;
        etq.QtdeEtiqueta = 1;
        etq.Config[0].Porta = QStringLiteral("LPT3");
        etq.Config[0].Pecas = QStringLiteral("1,2,3");
        const QString badge = h.badges(1, today).value(0);
        try {
            for (int i = 0; i < 7; ++i) {
                const double t0 = nowMs();
                etq.imprimirEtiquetas(nullptr, nullptr, badge, false, 0, QString(), QStringLiteral("AB"));
                if (i > 1) f.layoutMs.push_back(nowMs() - t0);
            }
            f.layoutBytes = long(QFileInfo(tmp.filePath(QStringLiteral("LPT3.prn"))).size());
        } catch (const Error &e) {
            f.directNote += QStringLiteral("Record layout failed: ") + e.message() + u'\n';
        }
    }

    h.openStation();
    tracer.target = nullptr;

    // Scans through the serial reader, each carcass's statements recorded for the replay, and its
    // stages from its badge to the next badge.
    const QStringList list = h.badges(badges, today);
    std::vector<Trace> traces(std::size_t(list.size()));
    std::vector<long> bytes(std::size_t(list.size()));
    std::vector<std::int64_t> lastLabelNs(std::size_t(list.size()));
    if (g_stageTrace) trace::setEnabled(true);
    trace::take();
    tools::StationHarness::Scan previous;
    auto closeWindow = [&] {
        const std::int64_t end = trace::nowNs();
        const trace::Taken t = trace::take();
        if (previous.done && g_stageTrace) addWindow(f, t, previous, end);
        previous = {};
    };
    for (int i = 0; i < list.size(); ++i) {
        closeWindow();
        tracer.target = &traces[std::size_t(i)];
        const long b0 = h.sink->bytes.load();
        const auto r = h.scan(list[i]);
        tracer.target = nullptr;
        bytes[std::size_t(i)] = h.sink->bytes.load() - b0;
        lastLabelNs[std::size_t(i)] = r.lastLabelNs;
        if (!r.done) {
            ++f.failed;
            continue;
        }
        f.scanMs.push_back(r.ms);
        f.statements.push_back(r.statements);
        f.oursMs.push_back(r.ms);
        previous = r;
        // As on a line, the next badge finds the station idle: the screen's repaint and the handlers'
        // leftovers run first (and count in this carcass's window, not in the next one's road).
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        closeWindow();
    }
    trace::setEnabled(false);
    for (std::size_t k = 0; k < h.dialogs.shown.size() && k < 5; ++k) f.shown << h.dialogs.shown[k].kind + u' ' + h.dialogs.shown[k].text;
    h.closeStation();

    // The same statements through the C API on the second store, plus the same label bytes.
    {
        tools::LabelSink directSink(QFile::encodeName(tmp.filePath(QStringLiteral("direct.prn"))).toStdString(), {});
        std::string e;
        directSink.open(&e);
        std::atomic<bool> stop{false};
        std::thread reader([&] { directSink.run(stop, 20); });
        const QByteArray fifo = QFile::encodeName(tmp.filePath(QStringLiteral("direct.prn")));
        DirectJournal journal;
        const bool journalOpen = journal.open(QDir(moduleDataFolder()).filePath(QStringLiteral("bench-direct-journal.sqlite")));
        if (!journalOpen) f.directNote += QStringLiteral("The direct journal could not be opened.\n");
        auto replay = [&](auto &direct) {
            if (!direct.run(session, &error)) {
                // On PostgreSQL the role's proof is single-use: a replayed one is refused, and the direct
                // connection keeps its own login's rights.
                f.directNote += QStringLiteral("Session replay (the statements of the carcasses are replayed all the same): ") + error + u'\n';
                error.clear();
            }
            for (std::size_t i = 0; i < traces.size(); ++i) {
                // What the module sent before the carcass's last label byte, then the rest (the list
                // update and the journal's bookkeeping after the labels).
                Trace road, after;
                for (const Entry &e : traces[i]) (e.atNs <= lastLabelNs[i] ? road : after).push_back(e);
                StageMs stages{};
                const double t0 = nowMs();
                if (!direct.run(road, &error, &stages)) {
                    f.directNote += QStringLiteral("Replay failed: ") + error + u'\n';
                    return;
                }
                const double j0 = nowMs();
                if (journalOpen) journal.commitOne(i);
                const double w0 = nowMs();
                stages[std::size_t(trace::Stage::JournalWrite)] += w0 - j0;
                const std::string label(std::size_t(bytes[i] / 3), 'x');
                for (int l = 0; l < 3; ++l) writeLabel(fifo, label);
                const double t1 = nowMs();
                stages[std::size_t(trace::Stage::PortWrite)] += t1 - w0;
                if (!direct.run(after, &error, &stages)) {
                    f.directNote += QStringLiteral("Replay failed: ") + error + u'\n';
                    return;
                }
                f.directMs.push_back(t1 - t0);
                f.directAllMs.push_back(nowMs() - t0);
                f.directStages.push_back(stages);
            }
        };
        if (folderB.isEmpty()) {
            DirectPg pg;
            if (pg.open(pgConninfoB, &error)) replay(pg);
            else f.directNote += QStringLiteral("libpq: ") + error + u'\n';
        } else {
            DirectSqlite lite;
            if (lite.open(folderB, QStringLiteral("TORVA"), 1, &error)) replay(lite);
            else f.directNote += QStringLiteral("sqlite3: ") + error + u'\n';
        }
        stop = true;
        reader.join();
    }

    h.stop();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    f.peakKb = ru.ru_maxrss;
    printFigures(f);
    if (!scansFile.isEmpty()) {
        QFile out(scansFile);
        if (out.open(QIODevice::WriteOnly | QIODevice::Text))
            for (double v : f.scanMs) out.write(QByteArray::number(v, 'f', 3) + '\n');
    }
    if (admin) {
        admin.reset();
    }
    return f.failed ? 1 : 0;
}
