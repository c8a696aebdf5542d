/*
 * Sends label text to a printer through a port chosen by name. attachPrinterPort resolves the name
 * in the port map and returns a port object; the caller then opens it, writes text and closes it,
 * and a port failure comes out as a PortError carrying the stage that failed. printerPortProblem
 * and cupsQueueRefusal ask beforehand, without sending a label, whether a port could print, and
 * for CUPS they use the same queueState as the port itself. Timeouts and the ANSI code page come
 * from one settings object shared by the whole process.
 */
#include "labels/printer_output.h"

#include "shell/ansi_text.h"

#include "devices/port_map.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#endif

#ifdef CF_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace cf {

// Made on first use and handed out by reference, so callers can change it. Device ports read the
// timeout at each write and CUPS ports at open, so a change counts from the next such call.
LabelOutputSettings &labelOutputSettings()
{
    static LabelOutputSettings settings;
    return settings;
}

// UTF-8, spelled as kUtf8 or utf8 in any letter case, is settled before the ANSI lookup. An
// unknown name throws even for an empty text, which attachPrinterPort uses to check a code page
// early.
QByteArray encodeText(const QString &text, const QString &codePage)
{
    if (codePage.compare(kUtf8, Qt::CaseInsensitive) == 0 ||
        codePage.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    if (!isKnownCodePage(codePage)) throw Error(QStringLiteral("Página de código desconhecida: %1").arg(codePage));
    return encodeAnsi(text, codePage);
}

// Passes the text through the ANSI code page and back, so the result holds only what that page can
// carry. Unlike encodeText, an unknown page is no error here: the text comes back unchanged.
QString toAnsi(const QString &text)
{
    const QString cp = labelOutputSettings().ansiCodePage;
    if (!isKnownCodePage(cp)) return text;
    return decodeAnsi(encodeAnsi(text, cp), cp);
}

QString portOpenMessage(const QString &port)
{
    return QStringLiteral("Problemas ao abrir a porta ") + port + QStringLiteral(" da impressora !");
}

namespace {

#ifndef Q_OS_WIN
// The system's own wording, for the diagnoses of printerPortProblem; portSysError words what the
// operator reads.
QString sysError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The system's reason in the operator's words, with its symbolic name for whoever reads the error log.
QString portSysError(int err)
{
    // A listed code gets its own phrase; another one, such as EINVAL on Linux, gives "erro do
    // sistema 22 (EINVAL)". The name in brackets needs strerrorname_np, which glibc has from 2.32,
    // so elsewhere the phrase stands alone.
    QString why;
    switch (err) {
    case ENOENT: why = QStringLiteral("não existe"); break;
    case ENXIO: why = QStringLiteral("ninguém recebe os dados (impressora desligada ou desconectada)"); break;
    case ENODEV: why = QStringLiteral("dispositivo ausente"); break;
    case EACCES:
    case EPERM: why = QStringLiteral("sem permissão de acesso"); break;
    case EBUSY: why = QStringLiteral("em uso por outro programa"); break;
    case EIO: why = QStringLiteral("falha de comunicação com o dispositivo"); break;
    case EPIPE: why = QStringLiteral("a impressora fechou a conexão"); break;
    case ENOSPC: why = QStringLiteral("sem espaço"); break;
    case EROFS: why = QStringLiteral("somente leitura"); break;
    case EISDIR: why = QStringLiteral("é uma pasta, não um dispositivo"); break;
    case ETIMEDOUT: why = QStringLiteral("tempo esgotado"); break;
    default: why = QStringLiteral("erro do sistema %1").arg(err); break;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char *name = strerrorname_np(err)) why += QStringLiteral(" (%1)").arg(QString::fromLatin1(name));
#endif
    return why;
}

// Holds SIGPIPE back while writing, so a reader that goes away gives EPIPE instead of ending the
// host process; a SIGPIPE raised meanwhile is consumed.
class NoSigPipe {
public:
    // The signal mask belongs to the calling thread, so the guard must be made and destroyed on
    // the thread that writes.
    NoSigPipe()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE that was already pending is not from this write; noting it here lets the
        // destructor leave it in place.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_set, &m_old) == 0;
    }
    ~NoSigPipe()
    {
        if (!m_blocked) return;
        if (!m_wasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                // The zero timeout takes the pending signal without waiting, and only an
                // interruption causes another try. This must come before the mask is restored,
                // because unblocking a pending SIGPIPE would deliver it.
                while (sigtimedwait(&m_set, nullptr, &zero) < 0 && errno == EINTR) {}
            }
        }
        // Puts back the whole earlier mask, so a host that had SIGPIPE blocked keeps it blocked.
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    NoSigPipe(const NoSigPipe &) = delete;
    NoSigPipe &operator=(const NoSigPipe &) = delete;

private:
    sigset_t m_set{}, m_old{};
    bool m_wasPending = false, m_blocked = false;
};

// A device or file, opened without blocking so a printer that takes nothing cannot hang the station.
class DevicePort final : public PrinterPort {
public:
    DevicePort(QString port, QString path, QString codePage)
        : m_port(std::move(port)), m_path(std::move(path)), m_codePage(std::move(codePage))
    {}
    // Covers a port dropped without close(), for instance after an exception: the descriptor is
    // freed, but an error in closing goes unreported.
    ~DevicePort() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    void open() override
    {
        const QByteArray p = QFile::encodeName(m_path);
        // The target is never created: a printer whose device or FIFO is gone is a port failure, not
        // a new plain file that takes its labels. A plain file that exists is emptied.
        const int trunc = m_path.startsWith(QLatin1String("/dev/")) ? 0 : O_TRUNC;
        // With O_NONBLOCK a FIFO that nobody reads fails at once with ENXIO instead of waiting for
        // a reader. O_NOCTTY keeps a serial line from becoming the host's controlling terminal,
        // and O_CLOEXEC keeps the descriptor out of programs the host starts.
        m_fd = ::open(p.constData(), O_WRONLY | trunc | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) {
            // Saved first, because building the message may change errno.
            const int err = errno;
            // A FIFO without a reader: nobody takes the labels.
            throw PortError(PortError::Stage::Open, QStringLiteral("Erro de E/S ao abrir a porta %1 (%2): %3%4")
                                                        .arg(m_port, m_path, portSysError(err),
                                                             err == EACCES ? deviceAccessHint(m_path) : QString()));
        }
    }

    // Either hands over the whole text or throws. After a failure, part of the text may already
    // have gone out.
    void write(const QString &text) override
    {
        if (m_fd < 0)
            throw PortError(PortError::Stage::Write, QStringLiteral("A porta %1 não está aberta").arg(m_port));
        const QByteArray data = encodeText(text, m_codePage);
        // One deadline covers the whole text, not each chunk. A negative setting counts as 0: the
        // data is still offered, but the write fails the first time the device takes nothing.
        const QDeadlineTimer deadline(qMax(0, labelOutputSettings().writeTimeoutMs));
        const NoSigPipe guard;
        qsizetype done = 0;
        while (done < data.size()) {
            // The device may take only part of the data: if 400 of 1000 bytes go, done becomes 400
            // and the next round offers the other 600.
            const ssize_t n = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            // A result of 0 is treated like a full device, so it waits in poll under the deadline
            // instead of spinning.
            const int err = n < 0 ? errno : EAGAIN;
            if (err == EINTR) continue;
            if (err != EAGAIN && err != EWOULDBLOCK)
                throw PortError(PortError::Stage::Write,
                                QStringLiteral("Erro de E/S ao gravar na porta %1: %2").arg(m_port, portSysError(err)));
            // Tested only after an attempt that moved nothing, so bytes accepted late still count.
            if (deadline.hasExpired())
                throw PortError(
                    PortError::Stage::Write,
                    QStringLiteral("Erro de E/S ao gravar na porta %1: a impressora não recebeu os dados a tempo")
                        .arg(m_port));
            pollfd pfd{m_fd, POLLOUT, 0};
            // Sleeps until the device can take data, for 1 to 1000 ms at a time: with 2500 ms left
            // it waits at most 1000, with 300 left at most 300. A timeout or an interruption just
            // leads to another round, where the write itself shows how the device stands.
            if (::poll(&pfd, 1, int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000))) < 0 && errno != EINTR)
                throw PortError(
                    PortError::Stage::Write,
                    QStringLiteral("Erro de E/S ao gravar na porta %1: %2").arg(m_port, portSysError(errno)));
        }
    }

    void close() override
    {
        if (m_fd < 0) return;
        const int fd = m_fd;
        // Forgotten before the call, so neither a second close() nor the destructor closes this
        // number again; by then it could belong to another file.
        m_fd = -1;
        // An interrupted close is not reported as a failure.
        if (::close(fd) != 0 && errno != EINTR)
            throw PortError(PortError::Stage::Close,
                            QStringLiteral("Erro de E/S ao fechar a porta %1: %2").arg(m_port, portSysError(errno)));
    }

private:
    QString m_port, m_path, m_codePage;
    int m_fd = -1;
};
#endif // !Q_OS_WIN

#ifdef CF_HAVE_CUPS
// What the print server says of a queue.
struct QueueState {
    bool stopped = false;  // printer-state stopped: jobs wait in the queue
    bool accepting = true; // printer-is-accepting-jobs
    QString message;       // printer-state-message, the reason given when it was stopped or closed
};

// Asks the server for the queue's state; nullopt when it cannot say (cupsLastErrorString() tells why).
std::optional<QueueState> queueState(http_t *http, const QByteArray &queue)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    // The coding flag escapes characters of the queue name that a URI cannot hold, such as a
    // space, which becomes %20.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char *const wanted[] = {"printer-state", "printer-is-accepting-jobs", "printer-state-message"};
    // The count 3 has to match the number of names in the array above.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t *response = cupsDoRequest(http, request, "/"); // takes the request
    // Success codes run up to IPP_STATUS_OK_EVENTS_COMPLETE, so a higher one is an error.
    // ippDelete accepts the null of a missing response.
    if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(response);
        return std::nullopt;
    }
    // An attribute the server leaves out keeps its default, so silence about it counts as running
    // and accepting.
    QueueState state;
    if (ipp_attribute_t *a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        state.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t *a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        state.accepting = ippGetBoolean(a, 0) != 0;
    if (ipp_attribute_t *a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        state.message = QString::fromUtf8(ippGetString(a, 0, nullptr)).trimmed();
    // The scheduler's own words when no reason was given add nothing to ours.
    if (state.message == QLatin1String("Paused") || state.message == QLatin1String("Rejecting Jobs"))
        state.message.clear();
    // The strings read above belong to the response; message already holds its own copy.
    ippDelete(response);
    return state;
}

// Empty when the queue is running and accepting. For port LPT1 on queue etq, stopped but
// accepting, with the message "sem papel", the text is "Fila de impressão LPT1 (cups:etq) parada:
// os trabalhos não saem (sem papel)".
QString refusal(const QString &port, const QString &queue, const QueueState &state)
{
    if (!state.stopped && state.accepting) return QString();
    QString text = QStringLiteral("Fila de impressão %1 (cups:%2) ").arg(port, queue);
    if (state.stopped && !state.accepting)
        text += QStringLiteral("parada e recusa trabalhos");
    else if (state.stopped)
        text += QStringLiteral("parada: os trabalhos não saem");
    else
        text += QStringLiteral("recusa trabalhos");
    if (!state.message.isEmpty()) text += QStringLiteral(" (%1)").arg(state.message);
    return text;
}

// A raw job on a CUPS queue, on a connection of its own with bounded waits. The labels are printed
// only if the server accepts the whole job when it is closed.
class CupsPort final : public PrinterPort {
public:
    CupsPort(QString port, QString queue, QString codePage)
        : m_port(std::move(port)), m_queue(std::move(queue)), m_codePage(std::move(codePage))
    {}
    ~CupsPort() override
    {
        if (m_http) {
            // A job that was created but not accepted by close() is cancelled, so a half-sent
            // label does not stay behind in the queue. This also covers an open() that threw
            // partway. Cancelling needs the connection, so it comes before httpClose.
            if (m_job > 0 && !m_finished) cupsCancelJob2(m_http, m_queue.toUtf8().constData(), m_job, 0);
            httpClose(m_http);
        }
    }

    void open() override
    {
        const int timeout = labelOutputSettings().writeTimeoutMs;
        m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout, nullptr);
        if (!m_http) fail(PortError::Stage::Open, QStringLiteral("servidor de impressão indisponível"));
        // httpConnect2 takes milliseconds but this call takes seconds: a setting of 5000 is passed
        // here as 5.0.
        httpSetTimeout(m_http, timeout / 1000.0, nullptr, nullptr);
        const QByteArray q = m_queue.toUtf8();
        // A stopped queue would keep the job and print nothing; one that refuses jobs takes none.
        if (const std::optional<QueueState> state = queueState(m_http, q)) {
            // When the server cannot give the state, this block is passed over and creating the
            // job decides.
            const QString why = refusal(m_port, m_queue, *state);
            if (!why.isEmpty()) throw PortError(PortError::Stage::Open, why);
        }
        // The number is kept in the member at once, so any failure from here on makes the
        // destructor cancel the job.
        m_job = cupsCreateJob(m_http, q.constData(), "Etiqueta", 0, nullptr);
        if (m_job <= 0) fail(PortError::Stage::Open, QString::fromUtf8(cupsLastErrorString()));
        // CUPS_FORMAT_RAW sends the bytes to the printer without conversion, as printer commands
        // need. The final 1 marks this as the job's last document.
        if (cupsStartDocument(m_http, q.constData(), m_job, "etiqueta", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
            fail(PortError::Stage::Open, QString::fromUtf8(cupsLastErrorString()));
        // Set only once the document is open; write() and close() both go by it.
        m_started = true;
    }

    void write(const QString &text) override
    {
        if (!m_started) fail(PortError::Stage::Write, QStringLiteral("a porta não está aberta"));
        // An empty text sends nothing and is not an error.
        const QByteArray data = encodeText(text, m_codePage);
        if (!data.isEmpty() &&
            cupsWriteRequestData(m_http, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE)
            fail(PortError::Stage::Write, QString::fromUtf8(cupsLastErrorString()));
    }

    void close() override
    {
        if (!m_started) return;
        // Cleared first, so a second close() does nothing even after a failure. If the server
        // refuses the job, m_finished stays false and the destructor cancels it.
        m_started = false;
        // Any successful status means the job was accepted; a job not accepted is cancelled.
        if (cupsFinishDocument(m_http, m_queue.toUtf8().constData()) > IPP_STATUS_OK_EVENTS_COMPLETE)
            fail(PortError::Stage::Close, QString::fromUtf8(cupsLastErrorString()));
        m_finished = true;
    }

    // Tells the caller that the outcome is known only when close() returns, so a label must not be
    // counted as sent after write().
    bool sendsOnClose() const override { return true; }

private:
    [[noreturn]] void fail(PortError::Stage stage, const QString &why)
    {
        throw PortError(stage, QStringLiteral("Erro de E/S na porta %1 (fila %2): %3").arg(m_port, m_queue, why));
    }

    QString m_port, m_queue, m_codePage;
    http_t *m_http = nullptr;
    int m_job = 0;
    bool m_started = false, m_finished = false;
};
#endif

// A function-local static exists as soon as someone asks for it, whatever the order in which
// static objects are initialised.
SpoolerFactory &spoolerFactory()
{
    static SpoolerFactory factory;
    return factory;
}

} // namespace

// Applies to ports attached from now on. An empty factory makes kSpoolerPort unavailable outside
// Windows.
void setSpoolerFactory(SpoolerFactory factory) { spoolerFactory() = std::move(factory); }

// Returns an empty text when no obstacle was found, otherwise the reason, with a remedy where one
// is known. The answer holds for this moment only, so open() can still fail after an empty one.
QString printerPortProblem(const QString &port)
{
#ifdef Q_OS_WIN
    // TSPRN is a port of the map, as PRN: the spooler's printers take raw documents.
    const std::optional<PortTarget> target = portMap().resolve(port);
    if (!target) return QStringLiteral("%1 is not in the port map").arg(port);
    if (target->kind == PortTarget::Kind::Spooler) return windowsSpoolerProblem(target->queue);
    if (target->kind == PortTarget::Kind::Device) return windowsDeviceProblem(target->path);
#else
    // Answered before the port map is asked, so this port needs no entry there.
    if (port == kSpoolerPort) return spoolerFactory() ? QString() : QStringLiteral("no print spooler is available");
    const std::optional<PortTarget> target = portMap().resolve(port);
    if (!target) return QStringLiteral("%1 is not in the port map").arg(port);
    if (target->kind == PortTarget::Kind::Spooler)
        return QStringLiteral("%1: the Windows spooler is not available here").arg(port);
#endif
    if (target->kind == PortTarget::Kind::Cups) {
#ifdef CF_HAVE_CUPS
        // A scheduler that is not running and a queue it does not have need different remedies.
        http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
        if (!http) {
            // A server name that starts with a slash is a local socket path. That or localhost
            // means this machine, where the cupsd file tells a scheduler that is not installed
            // from one that is not started.
            const QString server = QString::fromUtf8(cupsServer());
            const QString problem = QStringLiteral("cups:%1: the CUPS scheduler at %2 ").arg(target->queue, server);
            // A scheduler on another machine is that machine's business; this one may lack CUPS altogether.
            if (!server.startsWith(u'/') && !server.startsWith(QLatin1String("localhost")))
                return problem + QStringLiteral("cannot be reached");
            if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd")))
                return problem + QStringLiteral(
                                     "is not running: CUPS is not installed here (as root: apt-get install cups-daemon "
                                     "cups-client, then create the queue: README, label printers)");
            return problem + QStringLiteral("is not running (as root: systemctl start cups)");
        }
        const QByteArray queue = target->queue.toUtf8();
        cups_dest_t *dest = cupsGetNamedDest(http, queue.constData(), nullptr);
        if (!dest) {
            httpClose(http);
            return QStringLiteral("cups:%1: the CUPS scheduler has no queue named %1 (lpstat -p lists its queues): %2")
                .arg(target->queue, QString::fromUtf8(cupsLastErrorString()));
        }
        // Only the queue's existence mattered, so the destination is freed unread.
        cupsFreeDests(1, dest);
        const std::optional<QueueState> state = queueState(http, queue);
        httpClose(http);
        // Refusing jobs is reported before being stopped, so a queue with both troubles shows the
        // cupsaccept remedy first and the cupsenable one on the next check. Without a state to go
        // by, no problem is reported.
        if (state && !state->accepting)
            return QStringLiteral("cups:%1: the queue does not accept jobs (cupsaccept %1 opens it)")
                .arg(target->queue);
        if (state && state->stopped)
            return QStringLiteral("cups:%1: the queue is stopped and would hold the labels (cupsenable %1 starts it)")
                .arg(target->queue);
        return QString();
#else
        return QStringLiteral("cups:%1: printing through CUPS is not available in this build").arg(target->queue);
#endif
    }
#ifndef Q_OS_WIN
    const QByteArray p = QFile::encodeName(target->path);
    // A trial open that writes nothing: without O_TRUNC an existing plain file keeps its content,
    // and O_NONBLOCK keeps a FIFO without a reader from holding up the check.
    const int fd = ::open(p.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    const int err = errno;
    // Labels are never written to a target that is missing (no file is created for it).
    if (err == ENOENT)
        return QStringLiteral("%1: %2 (the station does not create a missing printer target)")
            .arg(target->path, sysError(err));
    if (err == ENXIO)
        return QStringLiteral("%1: %2 (a FIFO nobody reads, or a device that is not there)")
            .arg(target->path, sysError(err));
    return QStringLiteral("%1: %2%3")
        .arg(target->path, sysError(err), err == EACCES ? deviceAccessHint(target->path) : QString());
#else
    return {};
#endif
}

// Asks what CupsPort::open() asks, without creating a job, and returns the same text that open()
// would throw. An empty result also covers a server that cannot be reached or gives no state, so
// it does not prove that the queue prints.
QString cupsQueueRefusal(const QString &port, const QString &queue)
{
#ifdef CF_HAVE_CUPS
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                labelOutputSettings().writeTimeoutMs, nullptr);
    if (!http) return QString();
    const std::optional<QueueState> state = queueState(http, queue.toUtf8());
    httpClose(http);
    return state ? refusal(port, queue, *state) : QString();
#else
    (void)port;
    (void)queue;
    return QString();
#endif
}

// Chooses the port type by name. DevicePort and CupsPort come back unopened, so a missing device
// or a stopped queue shows up in open(), not here. Stage::Attach marks a facility this
// installation lacks, while a name absent from the map is reported as Stage::Open.
std::unique_ptr<PrinterPort> attachPrinterPort(const QString &port, const QString &codePage)
{
#ifndef Q_OS_WIN
    if (port == kSpoolerPort) {
        // No factory and a factory that returns nothing end in the same error. The code page is
        // neither checked nor passed on along this path.
        std::unique_ptr<PrinterPort> p = spoolerFactory() ? spoolerFactory()() : nullptr;
        if (!p)
            throw PortError(PortError::Stage::Attach,
                            QStringLiteral("Nenhum spooler de impressão disponível para a porta ") + port);
        return p;
    }
#endif
    const std::optional<PortTarget> target = portMap().resolve(port);
    if (!target) throw PortError(PortError::Stage::Open, portOpenMessage(port));
    encodeText(QString(), codePage); // an unknown code page fails before anything is opened
    if (target->kind == PortTarget::Kind::Spooler) {
#ifdef Q_OS_WIN
        return openWindowsSpoolerPort(port, target->queue, codePage);
#else
        throw PortError(PortError::Stage::Attach,
                        QStringLiteral("Spooler do Windows indisponível nesta instalação (porta %1)").arg(port));
#endif
    }
    if (target->kind == PortTarget::Kind::Cups) {
#ifdef CF_HAVE_CUPS
        return std::make_unique<CupsPort>(port, target->queue, codePage);
#else
        throw PortError(PortError::Stage::Attach,
                        QStringLiteral("Impressão por fila CUPS indisponível nesta instalação (porta %1)").arg(port));
#endif
    }
#ifdef Q_OS_WIN
    return openWindowsDevicePort(port, target->path, codePage);
#else
    // A target kind not handled above is opened by its path, be it a device, a FIFO or a plain
    // file.
    return std::make_unique<DevicePort>(port, target->path, codePage);
#endif
}

} // namespace cf
