#pragma once
// A CUPS scheduler of the test's own: cupsd with its configuration, spool and socket in a temporary
// folder, and raw queues on it, stopped, started, closed and opened with the CUPS administration
// commands as at a plant. While it runs, this process's CUPS client talks to it. A raw queue sends
// nothing on to its device; each job's document stays in the spool folder to be read back.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>

#include <algorithm>
#include <vector>

namespace cf::test {

class CupsScheduler {
public:
    CupsScheduler() = default;
    ~CupsScheduler() { stop(); }
    CupsScheduler(const CupsScheduler &) = delete;
    CupsScheduler &operator=(const CupsScheduler &) = delete;

    static QString program(const char *name)
    {
        return QStandardPaths::findExecutable(QLatin1String(name), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                                   QStringLiteral("/usr/local/sbin")});
    }

    // Starts cupsd and points this process's CUPS client at it. Empty when it runs; otherwise why not.
    QString start()
    {
        if (program("cupsd").isEmpty() || program("lpadmin").isEmpty())
            return QStringLiteral("cupsd and lpadmin are not installed (scripts/deps.sh installs cups-daemon and "
                                  "cups-client)");
        if (!m_dir.isValid()) return QStringLiteral("no temporary folder");
        for (const char *sub : {"spool/tmp", "cache", "state", "log", "ppd"}) QDir().mkpath(path(QLatin1String(sub)));
        write(QStringLiteral("cupsd.conf"), QStringLiteral("Listen %1\n"
                                                           "LogLevel warn\n"
                                                           "WebInterface No\n"
                                                           "Browsing No\n"
                                                           "PreserveJobFiles Yes\n"
                                                           "DefaultAuthType None\n"
                                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                           "  </Limit>\n</Policy>\n")
                                                .arg(socket()));
        write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %2\nTempDir %3\nCacheDir %4\nStateDir %5\n"
                             "AccessLog %6\nErrorLog %7\nPageLog %6\n")
                  .arg(m_dir.path(), path(QStringLiteral("spool")), path(QStringLiteral("spool/tmp")),
                       path(QStringLiteral("cache")), path(QStringLiteral("state")), path(QStringLiteral("log/access_log")),
                       path(QStringLiteral("log/error_log"))));
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(program("cupsd"), {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("cupsd.conf")),
                                         QStringLiteral("-s"), path(QStringLiteral("cups-files.conf"))});
        if (!m_cupsd.waitForStarted()) return QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        const QByteArray sock = QFile::encodeName(socket());
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(20)) {
            if (m_cupsd.state() != QProcess::Running) break;
            if (http_t *http = httpConnect2(sock.constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000,
                                            nullptr)) {
                httpClose(http);
                cupsSetServer(sock.constData());
                m_serving = true;
                return QString();
            }
        }
        return QStringLiteral("cupsd is not answering: ") + QString::fromLocal8Bit(m_cupsd.readAll()) + errorLog();
    }

    void stop()
    {
        if (m_serving) cupsSetServer(nullptr);
        m_serving = false;
        if (m_cupsd.state() == QProcess::NotRunning) return;
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished();
        }
    }

    QString socket() const { return path(QStringLiteral("cups.sock")); }

    // Runs a CUPS command (lpadmin, cupsdisable, cupsenable, cupsreject, cupsaccept) on this scheduler.
    // Empty when it succeeded; otherwise its output.
    QString admin(const char *command, const QStringList &args) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program(command), QStringList{QStringLiteral("-h"), socket()} + args);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("%1 %2: %3").arg(QLatin1String(command), args.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return QString();
    }

    // A raw queue that takes jobs.
    QString addQueue(const QString &name) const
    {
        return admin("lpadmin", {QStringLiteral("-p"), name, QStringLiteral("-v"), QStringLiteral("file:///dev/null"),
                                 QStringLiteral("-E")});
    }

    // Ids of every job the queue was given, finished or not, oldest first.
    std::vector<int> jobs(const QString &queue) const
    {
        std::vector<int> ids;
        cups_job_t *list = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i) ids.push_back(list[i].id);
        cupsFreeJobs(n, list);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The document of a job as the scheduler received it.
    QByteArray document(int job) const
    {
        QFile f(path(QStringLiteral("spool/d%1-001").arg(job, 5, 10, QLatin1Char('0'))));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no document>");
    }

    QString errorLog() const
    {
        QFile f(path(QStringLiteral("log/error_log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QString &text) const
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    bool m_serving = false;
};

} // namespace cf::test
