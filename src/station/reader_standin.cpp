/*
 * Reads a station's serial reader settings from the database, opens the port with them and cuts
 * incoming bytes into packets. The settings struct links the steps: the query fills it,
 * ConfigurarPortaLeitor copies its start and stop strings into the packet object, and feed uses
 * them to find where each packet begins and ends.
 */
#include "station/reader_standin.h"

#include "db/query.h"
#include "devices/port_map.h"

namespace cf::standin {

void CarregarParametrizacaoPeriferico(Database &db, int codigoEmpresa, const QString &nomeEstacao,
                                      TParametrizacaoPeriferico &p)
{
    // Cleared first, so that a station without a row keeps nothing from an earlier load.
    p = {};
    Query q(db, QStringLiteral("select p.* from torva_pcp.parametro_balanca p where estacao = :nomeEstacao "
                               "and codigo_empresa = :codigoEmpresa"));
    q.setString(QStringLiteral("nomeEstacao"), nomeEstacao);
    q.setInteger(QStringLiteral("codigoEmpresa"), codigoEmpresa);
    q.open();
    if (q.isEmpty()) return;
    p.Parametrizado = true;
    p.PortaComunicacaoLeitor = q.field(QStringLiteral("PORTA_LEITOR")).asString().toUpper();
    p.TipoLeitor = q.field(QStringLiteral("TIPO_LEITOR")).asString().left(1);
    p.StringInicioLeitor = q.field(QStringLiteral("STRING_INICIO_LEITOR")).asString();
    p.StringFimLeitor = q.field(QStringLiteral("STRING_FIM_LEITOR")).asString();
    p.BitsSegundosLeitor = int(q.field(QStringLiteral("BITS_SEGUNDOS_LEITOR")).asInteger());
    p.TerminalSemPortaSerial = int(q.field(QStringLiteral("TERMINAL_SEM_PORTA_SERIAL")).asInteger());
}

void TComDataPacket::feed(const QByteArray &data)
{
    m_buffer += data;
    const QByteArray start = StartString.toLatin1();
    const QByteArray stop = StopString.toLatin1();
    for (;;) {
        qsizetype from = 0;
        if (!start.isEmpty()) {
            from = m_buffer.indexOf(start);
            if (from < 0) {
                // A start string may be split between two reads, so its possible first bytes stay:
                // of a 3-byte string the last 2 are kept.
                m_buffer = m_buffer.right(start.size() - 1);
                return;
            }
            from += start.size();
        }
        const qsizetype end = stop.isEmpty() ? m_buffer.size() : m_buffer.indexOf(stop, from);
        // An incomplete packet waits in the buffer with its start string. Without a stop string
        // all bytes so far make one packet, and the empty remainder must end the loop here.
        if (end < 0 || (stop.isEmpty() && end == from)) return;
        const QByteArray body = m_buffer.mid(from, end - from);
        // Removed before the signal, so a slot that feeds more data does not meet this packet
        // again. With [ and ] as strings, "ab[12]3" emits 12 and leaves 3.
        m_buffer.remove(0, end + stop.size());
        emit packet(QString::fromLatin1(body));
    }
}

bool ConfigurarPortaLeitor(QSerialPort &port, TComDataPacket &packet, const TParametrizacaoPeriferico &p,
                           const std::function<void()> &beforeOpen)
{
    if (port.isOpen()) port.close();
    const auto target = portMap().resolve(p.PortaComunicacaoLeitor);
    if (!target || target->kind != PortTarget::Kind::Device) return false;
    port.setPortName(target->path);
    // Zero or less leaves the port's rate as it was.
    if (p.BitsSegundosLeitor > 0) port.setBaudRate(p.BitsSegundosLeitor);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    packet.StartString = p.StringInicioLeitor;
    packet.StopString = p.StringFimLeitor;
    packet.reset();
    // Runs with the settings in place and the port still closed; not reached when the port name
    // does not resolve to a device.
    if (beforeOpen) beforeOpen();
    if (!port.open(QIODevice::ReadWrite)) return false;
    // Needs the open port; drops bytes already in its buffers.
    port.clear();
    return true;
}

} // namespace cf::standin
