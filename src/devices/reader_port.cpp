/*
 * Prepares the badge reader's serial port and decides whether it can be used.
 * ConfigurarPortaLeitor closes the port, fills its settings from the parameters or from the saved
 * file, attaches the packet, probes the device and only then opens it. The probe, problemaPorta,
 * goes through the shared port map and opens the device briefly by itself, so the port must not be
 * holding it at that moment. The value tables translate parameter values into the port's own
 * types.
 */
#include "devices/reader_port.h"

#include "db/errors.h"
#include "devices/data_packet.h"
#include "devices/port_map.h"
#include "dialogs/operator_dialogs.h"
#include "shell/error_log.h"
#include "shell/module_settings.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cf {

namespace {

const QString kPortIni = QStringLiteral("PORT.INI");

// Used only when the system gives no temporary folder.
QString pastaTemporariaPadrao()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/TEMP/TORVA/");
#else
    return QStringLiteral("/var/tmp/TORVA/");
#endif
}

} // namespace

// Rates outside the table give nullopt rather than the nearest one: 9600 gives br9600, while
// 115200 leaves the port's rate as it was.
std::optional<BaudRate> baudRateLeitor(std::int32_t bits)
{
    switch (bits) {
    case 2400: return BaudRate::br2400;
    case 4800: return BaudRate::br4800;
    case 9600: return BaudRate::br9600;
    case 14400: return BaudRate::br14400;
    case 19200: return BaudRate::br19200;
    case 38400: return BaudRate::br38400;
    default: return std::nullopt;
    }
}

std::optional<DataBits> dataBitsLeitor(std::int32_t bits)
{
    switch (bits) {
    case 5: return DataBits::dbFive;
    case 6: return DataBits::dbSix;
    case 7: return DataBits::dbSeven;
    case 8: return DataBits::dbEight;
    default: return std::nullopt;
    }
}

StopBits stopBitsLeitor(double bits)
{
    // Exact comparison works here because 1.0 and 1.5 have exact binary forms. Any other value, 0
    // included, gives two stop bits.
    if (bits == 1.0) return StopBits::sbOneStopBit;
    if (bits == 1.5) return StopBits::sbOne5StopBits;
    return StopBits::sbTwoStopBits;
}

Parity parityLeitor(TParidadePeriferico paridade)
{
    switch (paridade) {
    case ppNenhum: return Parity::prNone;
    case ppPar: return Parity::prEven;
    case ppImpar: return Parity::prOdd;
    case ppMarca: return Parity::prMark;
    case ppEspaco: break;
    }
    // Reached by ppEspaco and by a number outside the enumeration.
    return Parity::prSpace;
}

FlowControl flowControlLeitor(TControleFluxo controle)
{
    switch (controle) {
    case cfHardware: return FlowControl::fcHardware;
    case cfSoftware: return FlowControl::fcSoftware;
    case cfNenhum: break;
    }
    return FlowControl::fcNone;
}

QString PastaTemporaria()
{
    QString pasta = pastaTemporariaPadrao();
    const QString sistema = QDir::tempPath();
    // cleanPath drops a trailing separator, so exactly one is added back: "/tmp" gives
    // "/tmp/PALMORIX/". Callers append a bare file name and rely on it.
    if (!sistema.isEmpty()) pasta = QDir::cleanPath(sistema + QStringLiteral("/PALMORIX")) + u'/';
    QDir().mkpath(pasta);
    return pasta;
}

bool PortaExiste(const QString &porta) { return problemaPorta(porta).isEmpty(); }

QString problemaPorta(const QString &porta)
{
    // The lookup is exact, so a name in lower case is reported as not in the port map.
    const auto target = portMap().resolve(porta);
    if (!target) return QStringLiteral("%1 is not in the port map").arg(porta);
    if (target->kind != PortTarget::Kind::Device)
        return QStringLiteral("%1 is mapped to a print queue, not to a serial device").arg(describePort(porta));
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(target->path);
    // O_NONBLOCK keeps the open from waiting for a carrier signal, O_NOCTTY keeps the line from
    // becoming the process's controlling terminal, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the system calls inside deviceAccessHint can change errno.
        const int err = errno;
        return QStringLiteral("%1: %2%3")
            .arg(target->path, QString::fromLocal8Bit(std::strerror(err)),
                 err == EACCES ? deviceAccessHint(target->path) : QString());
    }
    QString problema;
    // A terminal marked exclusive by its holder: only privileged openers get this far.
    int exclusivo = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusivo) == 0 && exclusivo != 0)
        problema = QStringLiteral("%1: held for exclusive use by another program").arg(target->path);
    // Held under an advisory lock (how the reader port keeps it).
    if (problema.isEmpty() && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        problema = QStringLiteral("%1: in use (%2)").arg(target->path, QString::fromLocal8Bit(std::strerror(err)));
    }
    ::close(fd);
    // Closing the descriptor also dropped the lock taken by the probe. The answer therefore
    // describes that moment only; another program can take the device before the real open.
    return problema;
#else
    return serialDeviceProblem(target->path);
#endif
}

void GravarConfiguracaoPorta(QObject *component, const QString &pasta, const QString &arquivo)
{
    // Saving is a convenience: an exception here must not stop FecharPorta from going on to close
    // the port.
    try {
        // A given folder must already end with a separator: "/tmp/x" with "PORT.INI" would write
        // "/tmp/xPORT.INI".
        const QString dir = pasta.trimmed().isEmpty() ? PastaTemporaria() : pasta;
        if (auto *port = qobject_cast<ComPort *>(component)) port->storeSettings(dir + arquivo);
    } catch (...) {}
}

void FecharPorta(QObject *component)
{
    auto *port = qobject_cast<ComPort *>(component);
    if (!port || !port->connected()) return;
    GravarConfiguracaoPorta(port, QString(), kPortIni);
    port->clearBuffer(true, true);
    port->close();
}

bool ConfigurarPortaLeitor(QObject *component, DataPacket *packet, TParametrizacaoPeriferico params,
                           OperatorDialogs &dialogs)
{
    bool result = false;
    const QString pasta = PastaTemporaria();
    // Has to come first. It releases the device, which the probe below would otherwise find in use
    // by this very port, and it saves the current settings before loadSettings may read the same
    // file.
    FecharPorta(component);

    auto *port = qobject_cast<ComPort *>(component);
    if (!port) {
        dialogs.warning(kCaptionAdvertencia,
                        QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!"));
        return false;
    }

    // Without a row the port name comes from the loaded settings, and it is copied into params so
    // that the probe, the log and the warnings speak of the port really used. The start and stop
    // strings still come from params.
    if (!params.Parametrizado) {
        port->loadSettings(pasta + kPortIni);
        params.PortaComunicacaoLeitor = port->port();
    }

    // The port and its packet are set up even when the device is not there now: a reader that comes
    // back later (reopened, or through "Configurar") delivers its badges.
    if (params.Parametrizado) {
        port->setPort(params.PortaComunicacaoLeitor);
        if (const auto rate = baudRateLeitor(params.BitsSegundosLeitor)) port->setBaudRate(*rate);
        if (const auto bits = dataBitsLeitor(params.BitsDadosLeitor)) port->setDataBits(*bits);
        port->setStopBits(stopBitsLeitor(params.BitsParadaLeitor));
        port->setParity(parityLeitor(params.ParidadeLeitor));
        port->setFlowControl(flowControlLeitor(params.ControleFluxoLeitor));
    }

    // These serial ports have one or two stop bits only: two, which a reader sending 1.5 is read
    // with, and the operator is told rather than the port silently sending one.
    [[maybe_unused]] bool umEMeio = false;
#ifdef Q_OS_UNIX
    // Read back from the port rather than from params, so 1.5 stop bits loaded from the settings
    // file are caught too. The warning waits until the probe has passed, so an unavailable port
    // gives one message, not two.
    umEMeio = port->stopBits() == StopBits::sbOne5StopBits;
    if (umEMeio) port->setStopBits(StopBits::sbTwoStopBits);
#endif

    if (packet) {
        packet->setComPort(port);
        packet->setStartString(params.StringInicioLeitor);
        packet->setStopString(params.StringFimLeitor);
    }

    // The log gets the cause and the settings path; the operator sees only the port name. The
    // settings and packet strings stay in place after this return, so a later open can use them.
    if (const QString problema = problemaPorta(params.PortaComunicacaoLeitor); !problema.isEmpty()) {
        logError(QStringLiteral("Reader port unavailable"),
                 QStringLiteral("%1: %2 (port map: %3)")
                     .arg(describePort(params.PortaComunicacaoLeitor), problema, moduleSettingsPath()));
        dialogs.warning(kCaptionAdvertencia, QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou "
                                                            "está indisponível.")
                                                 .arg(params.PortaComunicacaoLeitor));
        return false;
    }

#ifdef Q_OS_UNIX
    if (umEMeio) dialogs.warning(kCaptionAdvertencia, kSemUmEMeioStopBits.arg(params.PortaComunicacaoLeitor));
#endif

    try {
        // Thrown inside the try so that a null packet ends like a failed open: port closed, false
        // returned, no message.
        if (!packet) throw Error(QStringLiteral("No data packet for the reader port"));
        port->open();
        port->clearBuffer(true, true);
        // Set only after both calls succeed; if clearBuffer throws, the open port is closed again
        // below.
        result = true;
    } catch (...) {
        // False means closed: do not leave a half set-up port delivering packets.
        try {
            // Closing may throw as well; that is swallowed so the caller still gets false.
            port->close();
        } catch (...) {}
        result = false;
    }
    return result;
}

} // namespace cf
