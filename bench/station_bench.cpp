// cf-bench: the station's figures on one backend, printed as a Markdown section.
//
//   cf-bench --backend sqlite|postgresql [--badges N] [--startups N]
//
// PostgreSQL: CF_TEST_PG names a server where the benchmark may create databases
// (postgresql://ADMIN:PASSWORD@host:port/postgres?host=SOCKETS; scripts/pg_cluster.sh starts one).
//
// Figures: scan-to-last-label latency through the serial reader with automatic printing (badge
// written to a pseudo-terminal, time until the last label byte arrives at the printer FIFO),
// statements per carcass, start-up (screen shown, reader open), a record layout of 1,000 rows,
// peak memory, and our carcass handling against the same statements run through the database's
// own C API on an identical second store (plus the same label bytes written to a FIFO).

#include "station_harness.h"

#include "db/sqlite_functions.h"
#include "devices/port_map.h"
#include "hoststore.h"
#include "labels/U_TORVA7.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <iostream>

using namespace cf;

namespace {

struct Entry {
    enum Kind { Statement, Begin, Commit, Rollback } kind = Statement;
    QString text;
    std::vector<QVariant> values;
};
using Trace = std::vector<Entry>;

// Records what the module sends, in order, into *target (nothing while target is null).
struct Tracer {
    Trace *target = nullptr;
    void attach(Database &db)
    {
        db.setStatementHook([this](const QString &sql) {
            if (!target) return;
            if (sql == QLatin1String("BEGIN")) target->push_back({Entry::Begin, {}, {}});
            else if (sql == QLatin1String("COMMIT")) target->push_back({Entry::Commit, {}, {}});
            else if (sql == QLatin1String("ROLLBACK")) target->push_back({Entry::Rollback, {}, {}});
        });
        db.setTraceHook([this](const QString &text, const std::vector<QVariant> &values) {
            if (target) target->push_back({Entry::Statement, text, values});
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

    // Runs the entries; false (and error) on the first failure.
    bool run(const Trace &trace, QString *error)
    {
        for (const Entry &e : trace) {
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
    bool run(const Trace &trace, QString *error)
    {
        for (const Entry &e : trace) {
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
    std::vector<double> oursMs, directMs;
    QString directNote;
    long peakKb = 0;
    int failed = 0;
    QStringList shown;
};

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
        << "| Scan to last label, p99 | " << ms(p99) << " | < 50 ms embedded: "
        << (f.backend.startsWith(QLatin1String("Embedded")) ? ok(!f.scanMs.empty() && p99 < 50) : QStringLiteral("(not set)")) << " |\n"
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
        << "| Same statements and label bytes through the C API (median) | " << ms(directMed) << " | |\n"
        << "| Overhead ratio | " << QString::number(ratio, 'f', 2) << "x | < 1.5x: " << ok(ratio > 0 && ratio < 1.5) << " |\n"
        << "| Peak memory (max RSS) | " << QString::number(double(f.peakKb) / 1024.0, 'f', 1) << " MiB | |\n";
    if (f.failed) out << "\n" << f.failed << " badge(s) did not complete.\n";
    if (!f.directNote.isEmpty()) out << "\n" << f.directNote << "\n";
    for (const QString &s : f.shown) out << "\n- shown: " << s;
    out << "\n";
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

} // namespace

int main(int argc, char **argv)
{
    QString backend = QStringLiteral("sqlite");
    int badges = 100, startups = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString a = QString::fromLocal8Bit(argv[i]), v = QString::fromLocal8Bit(argv[i + 1]);
        if (a == QLatin1String("--backend")) backend = v;
        else if (a == QLatin1String("--badges")) badges = v.toInt();
        else if (a == QLatin1String("--startups")) startups = v.toInt();
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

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
            o.adminPassword = url.password();
            o.rolePassword = QUuid::createUuid().toString(QUuid::Id128);
            qputenv("CF_ROLE_PASSWORD", o.rolePassword.toUtf8());
            url.setUserInfo(QString());
            QUrl a = url, b = url;
            a.setPath(QStringLiteral("/cf_bench_a"));
            b.setPath(QStringLiteral("/cf_bench_b"));
            hoststore::createPostgres(a.toString(), o);
            hoststore::createPostgres(b.toString(), o);
            serverA = a.toString();
            const QString socket = QUrlQuery(url).queryItemValue(QStringLiteral("host"));
            pgConninfoB = QStringLiteral("host=%1 port=%2 dbname=cf_bench_b user=torva password=torva")
                              .arg(socket.isEmpty() ? url.host() : socket)
                              .arg(url.port(5432))
                              .toUtf8();
            admin = std::make_unique<Database>(QStringLiteral("bench-admin"));
            admin->setDatabase(serverA);
            admin->setUserName(o.adminUser);
            admin->setPassword(o.adminPassword);
            admin->open();
        } else {
            f.backend = QStringLiteral("Embedded store (SQLite)");
            hoststore::createSqlite(tmp.filePath(QStringLiteral("a")), o);
            hoststore::createSqlite(tmp.filePath(QStringLiteral("b")), o);
            serverA = QStringLiteral("sqlite:") + tmp.filePath(QStringLiteral("a"));
            folderB = tmp.filePath(QStringLiteral("b"));
        }
    } catch (const Error &e) {
        std::cerr << "cf-bench: " << qPrintable(e.message()) << "\n";
        return 1;
    }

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
    if (!h.start(&error)) {
        std::cerr << "cf-bench: " << qPrintable(error) << "\n";
        return 1;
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
    h.openStation();
    tracer.target = nullptr;

    // Scans through the serial reader, each carcass's statements recorded for the replay.
    const QStringList list = h.badges(badges, today);
    std::vector<Trace> traces(std::size_t(list.size()));
    std::vector<long> bytes(std::size_t(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        tracer.target = &traces[std::size_t(i)];
        const long b0 = h.sink->bytes.load();
        const auto r = h.scan(list[i]);
        tracer.target = nullptr;
        bytes[std::size_t(i)] = h.sink->bytes.load() - b0;
        if (!r.done) {
            ++f.failed;
            continue;
        }
        f.scanMs.push_back(r.ms);
        f.statements.push_back(r.statements);
        f.oursMs.push_back(r.ms);
    }
    for (std::size_t k = 0; k < h.dialogs.shown.size() && k < 5; ++k) f.shown << h.dialogs.shown[k].kind + u' ' + h.dialogs.shown[k].text;
    h.closeStation();

    // Record layout of 1,000 rows on a file port.
    {
        portMap().set(QStringLiteral("LPT3"), {PortTarget::Kind::Device, tmp.filePath(QStringLiteral("LPT3.prn")), {}});
        TImprimeEtqClass etq(h.db());
        etq.Pausa = nullptr;
        etq.IDLayout = 9;
        etq.DataAbate = today;
        etq.QtdeEtiqueta = 1;
        etq.Config[0].Porta = QStringLiteral("LPT3");
        etq.Config[0].Pecas = QStringLiteral("1,2,3");
        const QString badge = h.badges(1, today).value(0, list.value(0));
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

    // The same statements through the C API on the second store, plus the same label bytes.
    {
        tools::LabelSink directSink(QFile::encodeName(tmp.filePath(QStringLiteral("direct.prn"))).toStdString(), {});
        std::string e;
        directSink.open(&e);
        std::atomic<bool> stop{false};
        std::thread reader([&] { directSink.run(stop, 20); });
        const QByteArray fifo = QFile::encodeName(tmp.filePath(QStringLiteral("direct.prn")));
        auto replay = [&](auto &direct) {
            if (!direct.run(session, &error)) {
                f.directNote += QStringLiteral("Session replay: ") + error + u'\n';
                error.clear();
            }
            for (std::size_t i = 0; i < traces.size(); ++i) {
                const double t0 = nowMs();
                if (!direct.run(traces[i], &error)) {
                    f.directNote += QStringLiteral("Replay failed: ") + error + u'\n';
                    return;
                }
                const std::string label(std::size_t(bytes[i] / 3), 'x');
                for (int l = 0; l < 3; ++l) writeLabel(fifo, label);
                f.directMs.push_back(nowMs() - t0);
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
    if (admin) {
        admin.reset();
    }
    return f.failed ? 1 : 0;
}
