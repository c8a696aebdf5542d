/*
 * Sets up the surroundings of a crash test and judges what the crash left behind. SetUp() makes a
 * temporary folder and starts a thread that files whatever arrives on the printer FIFO; seed()
 * fills the store, and a StationProcess is then started on the same folder. The child's output
 * lines pace a test: wait for "ready", send a scan, wait for its reply, then kill or quit.
 * violations() joins store rows, journal entries and label files through one number that is both
 * record id and start of the badge.
 */
#pragma once
// Stations killed and started again: a lot of carcasses on a fresh store, the label printer on a
// FIFO read here (it outlives the killed process), the station as a process of its own
// (cf-crash-station), and the invariant checked from the store, the journal and the printer output:
// every carcass is unclassified and readable again, classified with its labels printed, or
// classified and owed in the journal.

#include "support/test_store.h"

#include "db/query.h"
#include "label_sink.h"
#include "station/station_journal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <thread>

namespace cf::test {

// dir is declared before sink, so the sink is destroyed first, while its folder still exists.
class CrashFixture : public ::testing::Test {
protected:
    static constexpr int kLote = 400;
    // Carcass i uses this number plus i for both. printed() reads exactly four digits back, so the
    // sum must not pass 9999.
    static constexpr int kFirst = 4001; // badge numbers and record ids

    TestStore store;
    QTemporaryDir dir;
    std::unique_ptr<tools::LabelSink> sink;
    // Written by the test's thread and read by the sink's, hence atomic.
    std::atomic<bool> stopSink{false};
    std::thread sinkThread;
    int carcasses = 0;

    // 4001 gives 4001, the demo day as yyyyMMdd, then A; 4002 ends in B.
    static QString badgeOf(int n)
    {
        return QStringLiteral("%1%2%3")
            .arg(n, 4, 10, QChar(u'0'))
            .arg(demoDay().toString(QStringLiteral("yyyyMMdd")))
            .arg(QChar(n % 2 ? u'A' : u'B'));
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString labelsDir() const { return path(QStringLiteral("labels")); }
    // Has to agree with the CF_MODULE_DATA and ClientName that StationProcess sets: violations()
    // takes a file that is not there for an empty journal.
    QString journalPath() const { return path(QStringLiteral("data/journal-%1.sqlite").arg(kStation)); }

    // n carcasses of one lot, each with a complete weighing at the station's group.
    void seed(int n)
    {
        carcasses = n;
        Database &db = store.db();
        // The station has a connection of its own and sees none of these rows before the commit at
        // the end.
        Transaction tx(db);
        Query lot(db, QStringLiteral("INSERT INTO TORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, NUMERO_LOTE, "
                                     "SEQUENCIA, DATA_ABATE) VALUES (:L, 10, 'L-0400', 4, :D)"));
        lot.setFloat(QStringLiteral("L"), kLote);
        lot.setDate(QStringLiteral("D"), demoDay());
        lot.exec();
        for (int i = 0; i < n; ++i) {
            Query r(db, QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, "
                                       "DATA_ABATE, SEQUENCIA_ABATE, CRACHA, CLASSIFICADO, IMPRIMIU, PROCEDENCIA_FINAL, "
                                       "PROCEDENCIA_FINAL_B) VALUES (:ID, :L, 1, :D, :S, :C, 0, 0, 'SIF', 'SIF')"));
            r.setFloat(QStringLiteral("ID"), kFirst + i);
            r.setFloat(QStringLiteral("L"), kLote);
            r.setDate(QStringLiteral("D"), demoDay());
            r.setFloat(QStringLiteral("S"), 5000 + i);
            r.setString(QStringLiteral("C"), badgeOf(kFirst + i));
            r.exec();
            // The weighing row names only the lot, not its carcass. For i = 0 the rows are record
            // 4001, sequence 5000 and weighing 40001.
            Query w(db, QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, "
                                       "ID_ESPECIE_GADO, ID_TIPIFICACAO_GADO, ID_QUALIDADE_CARCACA, PESO1, PESO2, DATA_PESAGEM) "
                                       "VALUES (:ID, :L, 'BALANCA01', 1, 2, 1, 125, 121, :D)"));
            w.setFloat(QStringLiteral("ID"), 40001 + i);
            w.setFloat(QStringLiteral("L"), kLote);
            w.setDate(QStringLiteral("D"), demoDay());
            w.exec();
        }
        tx.commit();
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(path(QStringLiteral("data")));
        QDir().mkpath(path(QStringLiteral("out")));
        sink = std::make_unique<tools::LabelSink>(QFile::encodeName(path(QStringLiteral("LPT1.prn"))).toStdString(),
                                                  QFile::encodeName(labelsDir()).toStdString());
        std::string e;
        // A failure here ends the set-up before any thread exists, which is why TearDown() asks
        // joinable() first.
        ASSERT_TRUE(sink->open(&e)) << e;
        sinkThread = std::thread([this] { sink->run(stopSink, 10); });
    }

    void TearDown() override
    {
        // The flag goes up before join(), which waits for the sink's loop to end. Destroying a
        // thread that is still joinable would terminate the whole test program.
        stopSink = true;
        if (sinkThread.joinable()) sinkThread.join();
    }

    // Until the printer has been quiet for a moment.
    void drainPrinter()
    {
        // No byte count equals -1, so at least one 60 ms pause is made. Two equal readings end the
        // wait; output that never rests ends it after 100 rounds, about 6 seconds, without an
        // error.
        long last = -1;
        for (int i = 0; i < 100; ++i) {
            const long now = sink->bytes.load();
            if (now == last) return;
            last = now;
            QThread::msleep(60);
        }
    }

    // Labels printed per carcass number: every copy, and the distinct labels.
    struct Printed {
        int total = 0;
        // A repeated label has the same bytes: three labels with one sent again give total 4 and
        // three entries here.
        QSet<QByteArray> distinct;
    };
    // Counts the label files anew on each call, so the result covers every station process the
    // test has run so far.
    std::map<int, Printed> printed() const
    {
        std::map<int, Printed> out;
        static const QRegularExpression code(QStringLiteral(R"(\^FD(\d{4})\d{8}[AB])"));
        const QDir labels(labelsDir());
        for (const QString &name : labels.entryList({QStringLiteral("label-*")}, QDir::Files)) {
            QFile f(labels.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = f.readAll();
            const auto m = code.match(QString::fromLatin1(text));
            // Labels in which no badge code is found are gathered under -1, which violations()
            // reports.
            Printed &p = out[m.hasMatch() ? m.captured(1).toInt() : -1];
            ++p.total;
            p.distinct.insert(text);
        }
        return out;
    }

    // The invariant over the carcasses offered so far. settled: after a start that resumed what was
    // left (no intent may remain open, no owed carcass without a reason of its own).
    QStringList violations(int offered, bool settled, int labelsPerCarcass = 3)
    {
        // Labels can still be on their way through the FIFO after the station died; counted too
        // early, they would look missing.
        drainPrinter();
        QStringList out;
        std::map<qint64, PendingCarcass> owed, intents;
        if (QFile::exists(journalPath())) {
            StationJournal j(journalPath(), true);
            // Keyed by record id, so that the loop below finds a carcass in the journal and among
            // the labels with the same n.
            for (const PendingCarcass &p : j.pending()) owed[p.idRegistro.toLongLong()] = p;
            for (const PendingCarcass &p : j.intents()) intents[p.idRegistro.toLongLong()] = p;
        }
        const auto labels = printed();
        if (labels.count(-1)) out << QStringLiteral("a label without a badge");
        for (int i = 0; i < offered; ++i) {
            const int n = kFirst + i;
            const bool classified =
                store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1 "
                                            "AND CLASSIFICADO = 1 AND DATA_CLASSIFICACAO IS NOT NULL")
                                 .arg(n))
                    .toInt() == 1;
            const Printed p = labels.count(n) ? labels.at(n) : Printed{};
            const bool allPrinted = int(p.distinct.size()) >= labelsPerCarcass;
            const QString who = badgeOf(n);
            // One repeat per carcass is tolerated: 4 files for 3 distinct labels pass, 5 do not.
            if (p.total > int(p.distinct.size()) + 1)
                out << QStringLiteral("%1: %2 labels for %3 distinct").arg(who).arg(p.total).arg(p.distinct.size());
            if (classified) {
                const bool isOwed = owed.count(n) > 0;
                const bool isIntent = intents.count(n) > 0;
                // Missing labels are acceptable while the journal knows of them: 2 of 3 printed
                // passes with an owed entry or an open intent and fails with neither.
                if (!allPrinted && !isOwed && !isIntent)
                    out << QStringLiteral("%1: classified, %2 labels, not owed").arg(who).arg(p.distinct.size());
                if (settled && (isIntent || (isOwed && owed.at(n).reason == QLatin1String("enviando"))))
                    out << QStringLiteral("%1: classified and still %2 after a start")
                               .arg(who, isIntent ? QStringLiteral("an open intent") : QStringLiteral("being sent"));
                // Tolerated before the resume, since a kill can fall between the last label and
                // the clearing of the debt.
                if (settled && allPrinted && isOwed) out << QStringLiteral("%1: printed and still owed").arg(who);
            } else {
                // Labels may go out only for a stored classification, so a single one is a
                // violation, settled or not.
                if (p.total > 0) out << QStringLiteral("%1: %2 labels of an unclassified carcass").arg(who).arg(p.total);
                if (owed.count(n)) out << QStringLiteral("%1: unclassified and owed").arg(who);
                if (settled && intents.count(n)) out << QStringLiteral("%1: unclassified, intent still open").arg(who);
            }
        }
        return out;
    }

    bool isClassified(int n)
    {
        // Looks at the date alone, while violations() also requires CLASSIFICADO = 1.
        return store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1 "
                                           "AND DATA_CLASSIFICACAO IS NOT NULL")
                                .arg(n))
                   .toInt() == 1;
    }
};

// One cf-crash-station process.
class StationProcess {
public:
    // Does not wait for the station to be up: wait for "ready" before sending. folder must already
    // hold data, out and the FIFO. cf-crash-station reads arguments as name and value pairs and
    // the last one counts, so extra can override those given here.
    StationProcess(const QString &serverName, const QString &folder, const QString &crashPoint = {},
                   const QStringList &extra = {})
    {
        const QString workstation = kStation;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ClientName"), workstation);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CF_ROLE_PASSWORD"), kRolePassword);
        env.insert(QStringLiteral("CF_MODULE_DATA"), folder + QStringLiteral("/data"));
        // The child starts from a copy of the test's own environment, so a variable it must not
        // see has to be taken out, as with an unused crash point below.
        env.remove(QStringLiteral("CF_MODULE_SETTINGS"));
        if (crashPoint.isEmpty()) env.remove(QStringLiteral("CF_CRASH_POINT"));
        else env.insert(QStringLiteral("CF_CRASH_POINT"), crashPoint);
        p.setProcessEnvironment(env);
        // Needs CF_BUILD_DIR in the test's environment; without it the path would begin at /tests.
        p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/tests/cf-crash-station"),
                QStringList{QStringLiteral("--server"), serverName, QStringLiteral("--out"), folder + QStringLiteral("/out"),
                 QStringLiteral("--printer"), folder + QStringLiteral("/LPT1.prn"), QStringLiteral("--day"),
                 demoDay().toString(Qt::ISODate)} +
                    extra);
    }
    ~StationProcess()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    // The next line of the standard output starting with prefix (others are skipped); empty when
    // the process ended or the time ran out.
    QString waitLine(const QString &prefix, int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine()).trimmed();
                // Skipped lines are gone for good, so wait in the order of printing: asking for
                // "done" first loses "scanned".
                if (line.startsWith(prefix)) return line;
            }
            if (t.elapsed() > timeoutMs) return {};
            if (p.state() == QProcess::NotRunning) {
                // Output can arrive between the loop above and the end of the process; a complete
                // line still buffered is read in another round.
                if (!p.canReadLine()) return {};
                continue;
            }
            p.waitForReadyRead(50);
        }
    }
    // The test runs no event loop that would write the bytes out, so the wait does it.
    void send(const QString &command) { p.write((command + u'\n').toUtf8()); p.waitForBytesWritten(1000); }
    void kill()
    {
        // A process that has ended has processId() 0, and a signal sent to 0 would hit the test's
        // own process group.
        if (p.state() == QProcess::NotRunning) return;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
    }
    // Meant for a station that kills itself at its crash point. QProcess reports death by a signal
    // as CrashExit; a station still running after the wait gives false.
    bool killedBySignal()
    {
        p.waitForFinished(20000);
        return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::CrashExit;
    }
    // Asks a running station to quit. The codes are those of cf-crash-station, such as 3 when its
    // screen did not open; -1 means that it died by a signal.
    int finish(int timeoutMs = 20000)
    {
        if (p.state() != QProcess::NotRunning) send(QStringLiteral("quit"));
        p.waitForFinished(timeoutMs);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Reading empties the channel, so the text is gathered in m_err and each call returns
    // everything received so far.
    QString errors() { m_err += QString::fromUtf8(p.readAllStandardError()); return m_err; }

    QProcess p;

private:
    QString m_err;
};

// An empty list, or what it holds.
#define EXPECT_NONE(list)                                                                                              \
    do {                                                                                                               \
        const QStringList found_ = (list);                                                                             \
        EXPECT_TRUE(found_.isEmpty()) << found_.join(u'\n').toStdString();                                            \
    } while (0)

} // namespace cf::test
