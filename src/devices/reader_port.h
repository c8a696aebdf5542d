#pragma once
// Set-up of the badge reader's serial port from the station's device parameters, and the
// helpers it uses: the port settings file "PORT.INI" in the module's temporary folder, and
// the check that a port can be opened.

#include "devices/com_port.h"
#include "devices/device_settings.h"

#include <QObject>
#include <QString>
#include <optional>

namespace cf {

class DataPacket;
class OperatorDialogs;

// Caption of the device warnings.
inline const QString kCaptionAdvertencia = QStringLiteral(".:: Advertência ::.");
// 1.5 stop bits asked of a port that has only one or two (%1: the port name); two are used.
inline const QString kSemUmEMeioStopBits = QStringLiteral(
    "Porta de Comunicação \"%1\": 1,5 bits de parada não é possível neste computador; usados 2 bits de parada.");

// Saves and closes the port (any previous one), then sets it up from the parameters (or from
// "PORT.INI" when the workstation has no row), attaches the packet with its start and stop
// strings and opens the port. The port's beforeOpen signal runs inside the open, after the
// packet strings were set. True when the port is open. 1.5 stop bits, which the system's
// ports lack, give a warning naming the port and two stop bits. A component that is not a ComPort, or
// a port that does not exist or is held, gives a warning and false; a failure to attach or
// open gives false without a message and leaves the port closed. A failure to read
// "PORT.INI" reaches the caller as cf::Error.
bool ConfigurarPortaLeitor(QObject *component, DataPacket *packet, TParametrizacaoPeriferico params,
                           OperatorDialogs &dialogs);

// A connected ComPort: saves its settings to "PORT.INI" in the temporary folder, empties its
// buffers and closes it. Anything else is left alone.
void FecharPorta(QObject *component);

// Saves a ComPort's settings to pasta + arquivo (pasta blank: the temporary folder; no
// separator is added). Failures are ignored.
void GravarConfiguracaoPorta(QObject *component, const QString &pasta, const QString &arquivo);

// True when the port name is in the port map as a device that can be opened now for exclusive
// use. A device that anyone holds (this module included) counts as absent.
bool PortaExiste(const QString &porta);
// Why PortaExiste is false, for the log and the workstation check: the device path and the
// system's error text; empty when the port can be opened now.
QString problemaPorta(const QString &porta);

// The module's temporary folder, created with its parents, ending with a separator:
// the system temporary folder + "PALMORIX/".
QString PastaTemporaria();

// The set-up's value tables. nullopt: the value leaves the port's current setting alone.
std::optional<BaudRate> baudRateLeitor(std::int32_t bitsSegundos);
std::optional<DataBits> dataBitsLeitor(std::int32_t bitsDados);
StopBits stopBitsLeitor(double bitsParada);
Parity parityLeitor(TParidadePeriferico paridade);
FlowControl flowControlLeitor(TControleFluxo controle);

} // namespace cf
