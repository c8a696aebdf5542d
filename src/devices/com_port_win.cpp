/*
 * Drives a serial device through a Win32 handle kept in m_handle, where null means closed. open()
 * resolves the port name to a device, prepares it and starts the timer; each tick runs
 * readAvailable(), which passes the bytes on through rxBytes. The line setters store their value
 * and, on an open port, push the whole set to the device through apply(). A failing read goes to
 * lose(), which closes the port later from the event loop and then emits lost().
 */
#include "devices/com_port.h"
#include "shell/platform.h"

#include "db/errors.h"
#include "devices/port_map.h"
#include "shell/stage_trace.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <windows.h>

#include <string>

// The reader port on the Win32 serial API. Reads never block (COMMTIMEOUTS: return at once with
// what has arrived); a timer takes what arrived every few milliseconds, which also works for the
// ports Wine maps to a Unix terminal.

namespace cf {

namespace {

constexpr int kPollMs = 5;

HANDLE handle(void *h) { return static_cast<HANDLE>(h); }

QString systemMessage(DWORD err) { return platform::windowsErrorText(err); }

// "\\.\COM10" as Windows wants it, whatever separators the port map holds.
std::wstring devicePath(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// Returns INVALID_HANDLE_VALUE on failure with the Windows code in *err, which is 0 on success.
// The code is fetched straight after CreateFileW, before another call can overwrite it. The handle
// is synchronous, which is why reads and writes pass no OVERLAPPED.
HANDLE openDevice(const QString &path, DWORD *err)
{
    // No sharing: a serial port has one owner, as on Linux under its lock.
    const HANDLE h =
        CreateFileW(devicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    *err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return h;
}

QString openProblem(DWORD err)
{
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
        return QStringLiteral("in use by another program (%1)").arg(systemMessage(err));
    return systemMessage(err);
}

BYTE parityOf(Parity p)
{
    switch (p) {
    case Parity::prNone: return NOPARITY;
    case Parity::prOdd: return ODDPARITY;
    case Parity::prEven: return EVENPARITY;
    case Parity::prMark: return MARKPARITY;
    // prSpace leaves the switch and shares the final return with a value outside the enum.
    case Parity::prSpace: break;
    }
    return SPACEPARITY;
}

BYTE stopBitsOf(StopBits s)
{
    switch (s) {
    case StopBits::sbOneStopBit: return ONESTOPBIT;
    case StopBits::sbOne5StopBits: return ONE5STOPBITS;
    case StopBits::sbTwoStopBits: break;
    }
    return TWOSTOPBITS;
}

} // namespace

// Tries the device by opening it and closing it at once; an empty result means it could be opened.
// Because the open is exclusive, a port this program already holds is reported as in use too.
QString serialDeviceProblem(const QString &path)
{
    DWORD err = 0;
    const HANDLE h = openDevice(path, &err);
    if (h == INVALID_HANDLE_VALUE) return QStringLiteral("%1: %2").arg(path, openProblem(err));
    CloseHandle(h);
    return {};
}

ComPort::ComPort(QObject *parent) : QObject(parent), m_poll(new QTimer(this))
{
    // The timer is only configured here; open() starts it and close() stops it.
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &ComPort::readAvailable);
}

ComPort::~ComPort()
{
    // Releases the handle without going through close(), so no beforeClose or afterClose is
    // emitted during destruction.
    if (m_handle) CloseHandle(handle(m_handle));
}

// Unlike the line settings, a new name does not touch an open port: it is resolved at the next
// open().
void ComPort::setPort(const QString &name) { m_port = name; }

void ComPort::setBaudRate(BaudRate rate)
{
    m_baudRate = rate;
    if (connected()) apply();
}

void ComPort::setDataBits(DataBits bits)
{
    m_dataBits = bits;
    if (connected()) apply();
}

void ComPort::setStopBits(StopBits bits)
{
    m_stopBits = bits;
    if (connected()) apply();
}

void ComPort::setParity(Parity parity)
{
    m_parity = parity;
    if (connected()) apply();
}

void ComPort::setFlowControl(FlowControl flow)
{
    m_flowControl = flow;
    if (connected()) apply();
}

bool ComPort::connected() const { return m_handle != nullptr; }

void ComPort::setConnected(bool on)
{
    if (on)
        open();
    else
        close();
}

void ComPort::apply()
{
    // One setting at a time: a device that refuses one keeps the others (as QSerialPort does on Linux).
    const HANDLE h = handle(m_handle);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return;
    // dcb holds the last state the device accepted, and each change is tried on a copy. If the
    // device refuses 256000 baud, dcb keeps the old rate and the data bits are still tried on top
    // of it.
    const auto tryState = [&](auto change) {
        DCB next = dcb;
        change(next);
        if (SetCommState(h, &next)) dcb = next;
    };
    tryState([&](DCB &d) {
        d.fBinary = TRUE;
        d.fAbortOnError = FALSE;
        d.fNull = FALSE;
        d.fErrorChar = FALSE;
    });
    tryState([&](DCB &d) { d.BaudRate = DWORD(m_baudRate); });
    tryState([&](DCB &d) { d.ByteSize = BYTE(m_dataBits); });
    tryState([&](DCB &d) { d.StopBits = stopBitsOf(m_stopBits); });
    tryState([&](DCB &d) {
        d.Parity = parityOf(m_parity);
        d.fParity = m_parity != Parity::prNone;
    });
    tryState([&](DCB &d) {
        const bool hw = m_flowControl == FlowControl::fcHardware;
        const bool sw = m_flowControl == FlowControl::fcSoftware;
        d.fOutxCtsFlow = hw;
        // Under hardware flow control the driver moves RTS itself; otherwise the line follows
        // m_rts.
        d.fRtsControl = hw ? RTS_CONTROL_HANDSHAKE : (m_rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
        d.fOutxDsrFlow = FALSE;
        d.fDtrControl = m_dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        d.fOutX = sw;
        d.fInX = sw;
    });
}

void ComPort::open()
{
    if (connected()) return;
    // Emitted before m_port is resolved, so a handler can still change the name. If opening then
    // fails, the exception leaves the port closed and afterOpen is not emitted.
    emit beforeOpen();

    const auto target = portMap().resolve(m_port);
    if (!target || target->kind != PortTarget::Kind::Device)
        throw Error(QStringLiteral("Port \"%1\" is not a configured serial port").arg(m_port));

    DWORD err = 0;
    const HANDLE h = openDevice(target->path, &err);
    if (h == INVALID_HANDLE_VALUE) {
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
            throw Error(QStringLiteral("Port \"%1\" is in use").arg(m_port));
        throw Error(QStringLiteral("Cannot open port \"%1\": %2").arg(m_port, systemMessage(err)));
    }
    // Must be set before apply(), which takes the handle from this member.
    m_handle = h;
    SetupComm(h, 4096, 4096);
    COMMTIMEOUTS t{};
    // Immediate return needs this value together with both total read timeouts at zero, which the
    // empty initialiser gives.
    t.ReadIntervalTimeout = MAXDWORD; // a read returns at once with what has arrived
    // The multiplier stays 0, so a write may block for up to 2000 ms whatever its length.
    t.WriteTotalTimeoutConstant = 2000;
    SetCommTimeouts(h, &t);
    apply();
    EscapeCommFunction(h, m_dtr ? SETDTR : CLRDTR);
    // RTS is set by hand only when the handshake does not own it.
    if (m_flowControl != FlowControl::fcHardware) EscapeCommFunction(h, m_rts ? SETRTS : CLRRTS);
    m_poll->start();
    emit afterOpen();
}

void ComPort::close()
{
    if (!connected()) return;
    emit beforeClose();
    // Polling stops before the handle goes away. m_handle is cleared before afterClose, so its
    // handlers see a closed port and may open it again.
    m_poll->stop();
    CloseHandle(handle(m_handle));
    m_handle = nullptr;
    emit afterClose();
}

void ComPort::clearBuffer(bool input, bool output)
{
    if (!connected()) return;
    DWORD flags = 0;
    if (input) flags |= PURGE_RXCLEAR | PURGE_RXABORT;
    if (output) flags |= PURGE_TXCLEAR | PURGE_TXABORT;
    if (flags) PurgeComm(handle(m_handle), flags);
}

// True only if the driver took every byte. After a timeout the result is false although part of
// the data may already have gone out.
bool ComPort::write(const QByteArray &data)
{
    if (!connected()) return false;
    DWORD n = 0;
    return WriteFile(handle(m_handle), data.constData(), DWORD(data.size()), &n, nullptr) && n == DWORD(data.size());
}

// No QSerialPort stands behind this port, so callers must expect null.
QSerialPort *ComPort::serialPort() const { return nullptr; }

void ComPort::lose(const QString &why)
{
    // As on Linux: the port closes itself on the next turn of the loop and says why.
    m_poll->stop();
    // Queued so that closing and lost() do not run inside the read that failed. The port may have
    // been closed by the time this runs, hence the new check; with this as context, the call is
    // discarded if the port is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            if (!connected()) return;
            close();
            emit lost(why);
        },
        Qt::QueuedConnection);
}

void ComPort::readAvailable()
{
    CF_STAGE(Reader);
    // Everything that has arrived, chunk by chunk; a handler may close or delete the port meanwhile.
    QPointer<ComPort> self(this);
    char buf[4096];
    // self is tested first because connected() must not run on a port that an rxBytes handler
    // deleted. With 10000 bytes waiting, the loop emits 4096, 4096 and 1808, then reads nothing
    // and ends.
    while (self && connected()) {
        DWORD n = 0;
        if (!ReadFile(handle(m_handle), buf, DWORD(sizeof buf), &n, nullptr)) {
            lose(systemMessage(GetLastError()));
            return;
        }
        // A read that finds nothing still succeeds, so the device's state is queried as well: a
        // failure there also counts as losing the port.
        if (n == 0) {
            DWORD errors = 0;
            COMSTAT st{};
            if (!ClearCommError(handle(m_handle), &errors, &st)) lose(systemMessage(GetLastError()));
            return;
        }
        // QByteArray copies the bytes, so a handler may keep them after buf is reused.
        emit rxBytes(QByteArray(buf, int(n)));
    }
}

} // namespace cf
