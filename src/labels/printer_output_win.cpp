/*
 * Sends label text to Windows printers in two ways: as bytes written straight to a device or
 * existing file, or as one raw document handed to the print spooler. Both ports expect open,
 * write, close in that order, encode text in their code page and report failures as PortError with
 * the failing step. A device receives bytes as they are written, while the spooler releases its
 * document only when close() ends it, so destroying an unclosed spooler port discards the label.
 * The two problem functions make the same kind of checks without sending anything, sharing the
 * name lookup and status test with the spooler port.
 */
#include "labels/printer_output.h"
#include "shell/platform.h"

#include <QDeadlineTimer>
#include <QDir>

#include <windows.h>

#include <winspool.h>

#include <string>
#include <vector>

// Label ports on Windows: LPTn and files through CreateFile with bounded waits, PRN, TSPRN and named
// printers as raw documents of the print spooler (the label printer's own language, no driver rendering).

namespace cf {

namespace {

QString systemMessage(DWORD err) { return platform::windowsErrorText(err); }

std::wstring native(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// "\\.\LPT1" and the like: a device, never emptied.
bool isDevicePath(const QString &path)
{
    // Separators are converted first, so "//./LPT1" is recognised just like its backslash form.
    const QString p = QDir::toNativeSeparators(path);
    return p.startsWith(QLatin1String("\\\\.\\")) || p.startsWith(QLatin1String("\\\\?\\"));
}

// Writes are overlapped so that a blocked printer can be given up on: each one is started, then
// waited for only as long as the deadline allows. The port owns both its file handle and the event
// that signals completion.
class WindowsDevicePort final : public PrinterPort {
public:
    WindowsDevicePort(QString port, QString path, QString codePage)
        : m_port(std::move(port)), m_path(std::move(path)), m_codePage(std::move(codePage))
    {}
    ~WindowsDevicePort() override
    {
        // After a normal close() the handle is already invalid and only the event is left to
        // release. A handle still open here is closed without reporting an error.
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
        if (m_event) CloseHandle(m_event);
    }

    void open() override
    {
        // OPEN_EXISTING: a printer whose device or file is gone is a port failure, not a new file.
        m_handle = CreateFileW(native(m_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw PortError(PortError::Stage::Open, QStringLiteral("Erro de E/S ao abrir a porta %1 (%2): %3")
                                                        .arg(m_port, m_path, systemMessage(GetLastError())));
        // A plain file that exists is emptied.
        if (!isDevicePath(m_path) && GetFileType(m_handle) == FILE_TYPE_DISK) SetEndOfFile(m_handle);
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // An overlapped handle keeps no file position, so the port counts bytes itself, across
        // successive write() calls.
        m_offset = 0;
    }

    void write(const QString &text) override
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            throw PortError(PortError::Stage::Write, QStringLiteral("A porta %1 não está aberta").arg(m_port));
        // Encoding comes before any output, so an unknown code page raises its error with nothing
        // sent.
        const QByteArray data = encodeText(text, m_codePage);
        // One deadline covers the whole text, not each chunk: with 10000 ms, a first chunk that
        // takes 4000 leaves 6000 for the rest. A negative setting is raised to 0, because
        // QDeadlineTimer would take -1 as waiting forever.
        const QDeadlineTimer deadline(qMax(0, labelOutputSettings().writeTimeoutMs));
        qsizetype done = 0;
        while (done < data.size()) {
            OVERLAPPED ov{};
            ov.hEvent = m_event;
            // The 64-bit position is split into two halves: offset 4294967301 becomes Offset 5 and
            // OffsetHigh 1.
            ov.Offset = DWORD(m_offset);
            ov.OffsetHigh = DWORD(m_offset >> 32);
            // The event is manual-reset and stays signalled after a finished write, so it is
            // cleared before being reused.
            ResetEvent(m_event);
            DWORD n = 0;
            if (!WriteFile(m_handle, data.constData() + done, DWORD(data.size() - done), &n, &ov)) {
                const DWORD err = GetLastError();
                // ERROR_IO_PENDING means the write has started and is still running; other codes
                // are real failures.
                if (err != ERROR_IO_PENDING) fail(systemMessage(err));
                const qint64 left = deadline.remainingTime();
                if (WaitForSingleObject(m_event, left < 0 ? INFINITE : DWORD(left)) != WAIT_OBJECT_0) {
                    CancelIo(m_handle);
                    // CancelIo only requests cancellation. The system may still use ov and the
                    // data buffer, both local to this call, so the code waits for the operation to
                    // end before throwing destroys them.
                    GetOverlappedResult(m_handle, &ov, &n, TRUE);
                    fail(QStringLiteral("a impressora não recebeu os dados a tempo"));
                }
                if (!GetOverlappedResult(m_handle, &ov, &n, FALSE)) fail(systemMessage(GetLastError()));
            }
            // A write may take only part of the data: if 128 of 300 bytes are accepted, the next
            // pass sends the remaining 172 from there.
            done += n;
            m_offset += n;
            // A write that succeeds with zero bytes is retried, but only until the deadline, so
            // the loop cannot spin forever.
            if (n == 0 && deadline.hasExpired()) fail(QStringLiteral("a impressora não recebeu os dados a tempo"));
        }
    }

    void close() override
    {
        if (m_handle == INVALID_HANDLE_VALUE) return;
        const HANDLE h = m_handle;
        // The member is cleared before CloseHandle, so that if closing fails the destructor does
        // not close the same handle again.
        m_handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h))
            throw PortError(
                PortError::Stage::Close,
                QStringLiteral("Erro de E/S ao fechar a porta %1: %2").arg(m_port, systemMessage(GetLastError())));
    }

private:
    [[noreturn]] void fail(const QString &why)
    {
        throw PortError(PortError::Stage::Write,
                        QStringLiteral("Erro de E/S ao gravar na porta %1: %2").arg(m_port, why));
    }

    QString m_port, m_path, m_codePage;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HANDLE m_event = nullptr;
    quint64 m_offset = 0;
};

// The printer's name: the one given, or the default printer's.
std::wstring printerName(const QString &printer, QString *problem)
{
    // A given name is returned unchecked; whether it exists shows only when the printer is opened.
    // The problem text is set only when no default printer can be found, so callers pass in an
    // empty string and test it afterwards.
    if (!printer.isEmpty()) return printer.toStdWString();
    DWORD n = 0;
    // The first call only asks for the length in characters, terminator included: a default
    // printer called "Labels" gives 7.
    GetDefaultPrinterW(nullptr, &n);
    std::vector<wchar_t> buf(n ? n : 1);
    if (n == 0 || !GetDefaultPrinterW(buf.data(), &n)) {
        *problem = QStringLiteral("nenhuma impressora padrão no spooler do Windows");
        return {};
    }
    return std::wstring(buf.data());
}

// Why the printer would not print a document now (paused, offline, error); empty when it would.
QString printerRefusal(HANDLE printer)
{
    // Asks for the size first, since the strings that PRINTER_INFO_2W points to are stored in the
    // same buffer after the structure. If the status cannot be read, the result is empty and the
    // printer counts as willing.
    DWORD n = 0;
    GetPrinterW(printer, 2, nullptr, 0, &n);
    if (n == 0) return {};
    std::vector<BYTE> buf(n);
    if (!GetPrinterW(printer, 2, buf.data(), n, &n)) return {};
    const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
    // The first match wins: a printer both paused and in error is reported as paused. The texts
    // are sentence endings that callers put after the printer's name.
    if (info->Status & PRINTER_STATUS_PAUSED) return QStringLiteral("parada: os trabalhos não saem");
    if (info->Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) return QStringLiteral("trabalhando offline");
    if (info->Status & (PRINTER_STATUS_ERROR | PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PENDING_DELETION))
        return QStringLiteral("com erro ou desligada");
    return {};
}

// Holds a spooler handle and at most one started document. m_started marks a document that has
// begun and is not yet ended, which decides whether the destructor must abort it.
class WindowsSpoolerPort final : public PrinterPort {
public:
    WindowsSpoolerPort(QString port, QString printer, QString codePage)
        : m_port(std::move(port)), m_printer(std::move(printer)), m_codePage(std::move(codePage))
    {}
    ~WindowsSpoolerPort() override
    {
        // A document not handed over is dropped, never printed in part.
        if (m_started) AbortPrinter(m_handle);
        if (m_handle) ClosePrinter(m_handle);
    }

    void open() override
    {
        QString problem;
        std::wstring name = printerName(m_printer, &problem);
        if (!problem.isEmpty()) fail(PortError::Stage::Open, problem);
        m_name = QString::fromStdWString(name);
        if (!OpenPrinterW(name.data(), &m_handle, nullptr)) {
            m_handle = nullptr;
            fail(PortError::Stage::Open, systemMessage(GetLastError()));
        }
        // Checked before the document starts, so a label is refused rather than left waiting in a
        // paused queue. Throwing here leaves m_started false, and the destructor just closes the
        // printer handle.
        if (const QString why = printerRefusal(m_handle); !why.isEmpty())
            throw PortError(PortError::Stage::Open, QStringLiteral("Impressora %1 (%2) %3").arg(m_port, m_name, why));
        wchar_t docName[] = L"Etiqueta";
        // RAW makes the spooler pass the bytes on unrendered, as label printer commands require.
        // The strings are arrays because DOC_INFO_1W takes writable pointers.
        wchar_t dataType[] = L"RAW";
        DOC_INFO_1W doc{docName, nullptr, dataType};
        if (StartDocPrinterW(m_handle, 1, reinterpret_cast<LPBYTE>(&doc)) == 0)
            fail(PortError::Stage::Open, systemMessage(GetLastError()));
        m_started = true;
        // All writes go into this single page, which close() ends before the document.
        StartPagePrinter(m_handle);
    }

    void write(const QString &text) override
    {
        if (!m_started) fail(PortError::Stage::Write, QStringLiteral("a porta não está aberta"));
        const QByteArray data = encodeText(text, m_codePage);
        qsizetype done = 0;
        while (done < data.size()) {
            DWORD n = 0;
            // Zero accepted bytes count as a failure even when the call succeeds, otherwise the
            // loop would never advance.
            if (!WritePrinter(m_handle, const_cast<char *>(data.constData() + done), DWORD(data.size() - done), &n) ||
                n == 0)
                fail(PortError::Stage::Write, systemMessage(GetLastError()));
            done += n;
        }
    }

    void close() override
    {
        if (!m_started) return;
        // Cleared first, so that after a failed end the destructor does not abort the document a
        // second time. The printer handle itself stays open until destruction.
        m_started = false;
        EndPagePrinter(m_handle);
        // Only an ended document is printed: one the spooler does not take is a failure.
        if (!EndDocPrinter(m_handle)) {
            AbortPrinter(m_handle);
            fail(PortError::Stage::Close, systemMessage(GetLastError()));
        }
    }

    bool sendsOnClose() const override { return true; }

private:
    [[noreturn]] void fail(PortError::Stage stage, const QString &why)
    {
        throw PortError(stage, QStringLiteral("Erro de E/S na porta %1 (impressora %2): %3")
                                   .arg(m_port, m_name.isEmpty() ? QStringLiteral("padrão") : m_name, why));
    }

    // m_name stays empty until open() has resolved the printer, and fail() writes "padrão" in its
    // place until then.
    QString m_port, m_printer, m_codePage, m_name;
    HANDLE m_handle = nullptr;
    bool m_started = false;
};

} // namespace

// Only builds the port; a missing device or file is reported by open(), not here.
std::unique_ptr<PrinterPort> openWindowsDevicePort(const QString &port, const QString &path, const QString &codePage)
{
    return std::make_unique<WindowsDevicePort>(port, path, codePage);
}

std::unique_ptr<PrinterPort> openWindowsSpoolerPort(const QString &port, const QString &printer,
                                                    const QString &codePage)
{
    return std::make_unique<WindowsSpoolerPort>(port, printer, codePage);
}

QString windowsDeviceProblem(const QString &path)
{
    // OPEN_EXISTING neither creates nor empties the target. While a WindowsDevicePort holds the
    // same plain file open, this probe reports a sharing violation, because the port shares the
    // file for reading only.
    const HANDLE h = CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return {};
    }
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        return QStringLiteral("%1: %2 (the station does not create a missing printer target)")
            .arg(path, systemMessage(err));
    return QStringLiteral("%1: %2").arg(path, systemMessage(err));
}

// Opens the printer and reads its status without starting a document. A paused printer named
// "Labels" gives "spooler:Labels: parada: os trabalhos não saem".
QString windowsSpoolerProblem(const QString &printer)
{
    QString problem;
    std::wstring name = printerName(printer, &problem);
    if (!problem.isEmpty()) return QStringLiteral("spooler: %1").arg(problem);
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr))
        return QStringLiteral("spooler:%1: %2").arg(QString::fromStdWString(name), systemMessage(GetLastError()));
    const QString why = printerRefusal(h);
    ClosePrinter(h);
    return why.isEmpty() ? QString() : QStringLiteral("spooler:%1: %2").arg(QString::fromStdWString(name), why);
}

} // namespace cf
