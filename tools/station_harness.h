#pragma once
// Runs the station the way the host does (load step, DBSyncXE, SetEmpresa, the station screen
// opened non-modally) with a simulated badge reader on a pseudo-terminal and a simulated label
// printer on a FIFO. The operator's answers come from RecordingDialogs, which accepts every
// question and keeps every message shown. Used by the scripted shift and by the benchmark.

#include "label_sink.h"
#include "pty_pair.h"

#include "db/database.h"
#include "db/query.h"
#include "dialogs/operator_dialogs.h"
#include "shell/global_library.h"
#include "shell/module.h"
#include "shell/server_routines.h"
#include "shell/module_steps.h"
#include "shell/shell_dialogs.h"
#include "shell/station_hook.h"
#include "station/station_form.h"

#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace cf::tools {

struct ShownDialog {
    QString kind, caption, text;
};

// The operator: answers Yes to every question, OK to every box; records what was shown.
class RecordingDialogs : public OperatorDialogs {
public:
    std::vector<ShownDialog> shown;
    bool echo = true;
    std::optional<QString> inputAnswer; // what the operator types into an input box (none: Cancel)

    void message(MessageKind, const QString &text, int) override { record(QStringLiteral("message"), {}, text); }
    QString choosePort(const QString &text) override
    {
        record(QStringLiteral("port"), {}, text);
        return QStringLiteral("LPT1");
    }
    int question(const QString &text) override
    {
        record(QStringLiteral("question"), {}, text);
        return RespostaSim;
    }
    void notice(const QString &caption, const QString &text) override { record(QStringLiteral("notice"), caption, text); }
    void warning(const QString &caption, const QString &text) override { record(QStringLiteral("warning"), caption, text); }
    void error(const QString &caption, const QString &text) override { record(QStringLiteral("error"), caption, text); }
    void showException(const QString &text) override { record(QStringLiteral("exception"), {}, text); }
    std::optional<QString> input(const QString &caption, const QString &prompt, const QString &) override
    {
        record(QStringLiteral("input"), caption, prompt);
        return inputAnswer;
    }
    std::optional<QString> login(Database &) override
    {
        record(QStringLiteral("login"), {}, {});
        return std::nullopt;
    }
    std::optional<QString> choosePrinter(const QStringList &ports) override
    {
        record(QStringLiteral("printer"), {}, ports.join(u','));
        return QString();
    }

private:
    void record(const QString &kind, const QString &caption, const QString &text)
    {
        shown.push_back({kind, caption, text});
        if (echo) QTextStream(stderr) << "  [" << kind << "] " << QString(text).replace(u'\r', u' ').trimmed() << "\n";
    }
};

struct HarnessOptions {
    QString serverName;          // "sqlite:<folder>" or "postgresql://..."
    QString user = QStringLiteral("TORVA");
    QString password = QStringLiteral("torva");
    double company = 1;
    QString outDir;              // module.ini, the printer FIFO and (keepLabels) labels/
    bool keepLabels = true;
    int labelsPerBadge = 3;      // labels one accepted badge prints
    int timeoutMs = 10000;
    bool serialReader = true;    // set the station row to a serial reader on COM1
    // A printer FIFO read by another process (it outlives this one): no label sink of our own.
    QString externalPrinter;
    // A reader device served by another process (badge-feeder) instead of our pseudo-terminal.
    QString externalReader;
    // Runs after the load step, before the connection opens (statement hooks, for instance).
    std::function<void(Database &)> beforeConnect;
};

class StationHarness {
public:
    explicit StationHarness(HarnessOptions o) : m_o(std::move(o)) {}
    ~StationHarness() { stop(); }

    RecordingDialogs dialogs;
    PtyPair pty;
    std::unique_ptr<LabelSink> sink;

    QString printerFifo() const
    {
        return m_o.externalPrinter.isEmpty() ? QDir(m_o.outDir).filePath(QStringLiteral("LPT1.prn")) : m_o.externalPrinter;
    }
    QString labelsDir() const { return QDir(m_o.outDir).filePath(QStringLiteral("labels")); }

    // The printer, the reader, the module settings, the load step and the connection.
    bool start(QString *error)
    {
        QDir().mkpath(m_o.outDir);
        if (m_o.externalReader.isEmpty() && pty.master() < 0) return fail(error, QString::fromStdString(pty.error()));
        if (m_o.externalPrinter.isEmpty()) {
            sink = std::make_unique<LabelSink>(QFile::encodeName(printerFifo()).toStdString(),
                                               m_o.keepLabels ? QFile::encodeName(labelsDir()).toStdString() : std::string());
            std::string e;
            if (!sink->open(&e)) return fail(error, QString::fromStdString(e));
            m_stop = false;
            m_thread = std::thread([this] { sink->run(m_stop, 20); });
        }

        const QString ini = QDir(m_o.outDir).filePath(QStringLiteral("module.ini"));
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(error, QStringLiteral("cannot write ") + ini);
        const QString slave = m_o.externalReader.isEmpty() ? QString::fromStdString(pty.slavePath()) : m_o.externalReader;
        // The plain-file printers exist before the station prints (it never creates a printer target).
        for (const char *plain : {"LPT2.prn", "PRN.prn"}) (void)QFile(QDir(m_o.outDir).filePath(QLatin1String(plain))).open(QIODevice::WriteOnly);
        QTextStream(&f) << "[ports]\nCOM1=" << slave << "\nLPT1=" << printerFifo()
                        << "\nLPT2=" << QDir(m_o.outDir).filePath(QStringLiteral("LPT2.prn"))
                        << "\nPRN=" << QDir(m_o.outDir).filePath(QStringLiteral("PRN.prn")) << "\n";
        f.close();
        qputenv("CF_MODULE_SETTINGS", QFile::encodeName(ini));

        shell::setOperatorDialogs(&dialogs);
        shell::registerModuleSteps();
        shell::loadModule();
        for (const QString &p : shell::loadProblems()) QTextStream(stderr) << "load: " << p << "\n";
        m_loaded = true;
        if (m_o.beforeConnect && Global_Library) m_o.beforeConnect(Global_Library->DBXConnection);
        try {
            const QString settings = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=%2\r\nPASSWORD=%3\r\nDEFAULT COMPANY=%4\r\n")
                                         .arg(m_o.serverName, m_o.user, m_o.password)
                                         .arg(m_o.company);
            shell::DBSyncXE(settings.toLatin1());
            shell::SetEmpresa(m_o.company);
        } catch (const Error &x) {
            return fail(error, x.message());
        }
        if (m_o.serialReader) {
            // The demo's station reads badges from a serial reader on COM1 (the pseudo-terminal).
            try {
                Query q(db(), QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = 'S', PORTA_LEITOR = 'COM1', "
                                             "TERMINAL_SEM_PORTA_SERIAL = 0 WHERE ESTACAO = :ESTACAO AND CODIGO_EMPRESA = :EMPRESA"));
                q.setString(QStringLiteral("ESTACAO"), GetNomeEstacao());
                q.setFloat(QStringLiteral("EMPRESA"), m_o.company);
                q.exec();
            } catch (const Error &x) {
                return fail(error, x.message());
            }
        }
        // The module's station screen, answering through the scripted operator instead of windows.
        setStationFactory([this]() -> QDialog * { return new TF_ClassificacaoFinalPesagem(db(), dialogs); });
        return true;
    }

    Database &db() { return Global_Library->DBXConnection; }

    // Opens the station screen; milliseconds until it is shown and its start-up events ran.
    double openStation()
    {
        QElapsedTimer t;
        t.start();
        shell::Ex_F_ClassificacaoFinalPesagem(false);
        QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e6;
    }

    void closeStation()
    {
        if (QDialog *s = F_ClassificacaoFinalPesagem.data()) s->close();
        QCoreApplication::processEvents();
    }

    struct Scan {
        bool done = false;     // the expected labels arrived
        double ms = 0;         // badge written -> last label byte read
        long labels = 0;
        quint64 statements = 0;
        std::size_t shown = 0; // dialogs shown meanwhile
        std::int64_t startNs = 0, lastLabelNs = 0; // steady clock: badge written, last label byte read
    };

    // Writes one badge to the reader and runs the station until its labels arrived, a dialog was
    // shown, or the time ran out.
    Scan scan(const QString &badge)
    {
        Scan r;
        const long labels0 = sink->labels.load();
        const std::size_t shown0 = dialogs.shown.size();
        const quint64 st0 = db().statementCount();
        const std::int64_t t0 = LabelSink::now();
        pty.write(frameBadge(badge.toStdString()));
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < m_o.timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (sink->labels.load() - labels0 >= m_o.labelsPerBadge) {
                r.done = true;
                break;
            }
            if (dialogs.shown.size() > shown0) break;
        }
        r.labels = sink->labels.load() - labels0;
        r.startNs = t0;
        r.lastLabelNs = r.done ? sink->lastLabelNs.load() : 0;
        r.ms = r.done ? double(sink->lastLabelNs.load() - t0) / 1e6 : double(guard.elapsed());
        r.statements = db().statementCount() - st0;
        r.shown = dialogs.shown.size() - shown0;
        return r;
    }

    // Unclassified badges of the day, in slaughter order.
    QStringList badges(int n, const QDate &day = QDate::currentDate())
    {
        Query q(db(), QStringLiteral("SELECT CRACHA FROM TORVA_PEC.REGISTRO_ABATE WHERE CODIGO_EMPRESA = :E AND DATA_ABATE = :D "
                                     "AND DATA_CLASSIFICACAO IS NULL ORDER BY SEQUENCIA_ABATE"));
        q.setFloat(QStringLiteral("E"), m_o.company);
        q.setDate(QStringLiteral("D"), day);
        q.exec();
        QStringList out;
        for (; !q.eof() && out.size() < n; q.next()) out << q.field(QStringLiteral("CRACHA")).asString();
        return out;
    }

    // Classified carcasses of the company on the day.
    long classified(const QDate &day = QDate::currentDate())
    {
        Query q(db(), QStringLiteral("SELECT COUNT(*) N FROM TORVA_PEC.REGISTRO_ABATE WHERE CODIGO_EMPRESA = :E AND DATA_ABATE = :D "
                                     "AND CLASSIFICADO = 1 AND DATA_CLASSIFICACAO IS NOT NULL"));
        q.setFloat(QStringLiteral("E"), m_o.company);
        q.setDate(QStringLiteral("D"), day);
        q.exec();
        return long(q.field(QStringLiteral("N")).asInteger());
    }

    void stop()
    {
        if (m_loaded) {
            closeStation();
            try {
                shell::LibExit();
            } catch (const Error &e) {
                QTextStream(stderr) << "LibExit: " << e.message() << "\n";
            }
            setStationFactory({});
            shell::setOperatorDialogs(nullptr);
            m_loaded = false;
        }
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
    }

private:
    static bool fail(QString *error, const QString &message)
    {
        if (error) *error = message;
        return false;
    }

    HarnessOptions m_o;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    bool m_loaded = false;
};

} // namespace cf::tools
