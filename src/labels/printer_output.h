#pragma once
// Label printer ports: a device or file, a raw job on a CUPS queue, or the system spooler
// ("TSPRN"; on Windows a raw document on a printer of the spooler). Port names are looked up in the module's port map and never used as paths.

#include "db/errors.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace cf {

inline const QString kSpoolerPort = QStringLiteral("TSPRN");
inline const QString kUtf8 = QStringLiteral("UTF-8");

struct LabelOutputSettings {
    // Code page of record layouts and of the ANSI conversion of hexadecimal label values.
    QString ansiCodePage = QStringLiteral("windows-1252");
    // Longest wait for a blocked device, FIFO or print server, in milliseconds.
    int writeTimeoutMs = 10000;
};
LabelOutputSettings &labelOutputSettings();

// Text in a code page ("UTF-8", "windows-1252" or any name Qt knows). Characters the code page
// lacks become '?'. An unknown code page raises cf::Error.
QByteArray encodeText(const QString &text, const QString &codePage);
// The text as it reads after a round trip through the ANSI code page.
QString toAnsi(const QString &text);

// A port failure, with the step that failed.
class PortError : public Error {
public:
    enum class Stage { Attach, Open, Write, Close };
    PortError(Stage stage, QString message) : Error(std::move(message)), m_stage(stage) {}
    Stage stage() const { return m_stage; }

private:
    Stage m_stage;
};

// A label that did not reach its printer: the operator's message, and the port's own reason
// (device path, system error) for the error log.
class LabelPortError : public Error {
public:
    LabelPortError(QString message, QString detail) : Error(std::move(message)), m_detail(std::move(detail)) {}
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

// One attached port: open (replacing previous content), write, close. close() is safe to call
// when the port is not open. The destructor closes a device quietly and drops a document that was
// not handed over (a CUPS job is cancelled, a spooler document is not printed).
class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    virtual void open() = 0;
    virtual void write(const QString &text) = 0;
    virtual void close() = 0;
    // True when what is written is one document that reaches the printer only once close() returns
    // (a CUPS job accepted by the server, the spooler's document), not as it is written (a device).
    virtual bool sendsOnClose() const { return false; }
};

// The system spooler behind "TSPRN". The gui library installs the real one; tests install a
// recording one. Without a factory, "TSPRN" cannot be attached.
using SpoolerFactory = std::function<std::unique_ptr<PrinterPort>()>;
void setSpoolerFactory(SpoolerFactory factory);

// Attaches a port by name; text written is encoded in codePage (the spooler takes text as is).
// A name outside the port map raises PortError(Open) with the operator's open message.
std::unique_ptr<PrinterPort> attachPrinterPort(const QString &port, const QString &codePage);

// Whether a label could reach the port now, without sending anything: a device, file or FIFO is
// opened for writing (a missing one is not created, a file not emptied) and closed, a CUPS queue
// is looked up on the print server and must be taking jobs. Empty when it could; otherwise the
// target and the system's reason.
QString printerPortProblem(const QString &port);

// Why CUPS queue `queue`, reached through `port`, would not print a job now: stopped (a job would
// wait in it) or not accepting jobs, as the operator's message ("Fila de impressão LPT1
// (cups:etiquetas) parada: os trabalhos não saem"). Empty when it takes jobs, when the server cannot
// be asked (the job itself then fails) and in a build without CUPS.
QString cupsQueueRefusal(const QString &port, const QString &queue);

// "Problemas ao abrir a porta <port> da impressora !"
QString portOpenMessage(const QString &port);

#ifdef Q_OS_WIN
// Windows ports (printer_output_win.cpp): a device or file ("\\.\LPT1", an existing file) written
// with bounded waits, and a raw document on a printer of the spooler (empty name: the default printer),
// which prints only once close() hands it over.
std::unique_ptr<PrinterPort> openWindowsDevicePort(const QString &port, const QString &path, const QString &codePage);
std::unique_ptr<PrinterPort> openWindowsSpoolerPort(const QString &port, const QString &printer,
                                                    const QString &codePage);
QString windowsDeviceProblem(const QString &path);
QString windowsSpoolerProblem(const QString &printer);
#endif

} // namespace cf
