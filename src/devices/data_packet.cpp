#include "devices/data_packet.h"

#include "devices/com_port.h"

namespace cf {

void PacketSplitter::reset()
{
    m_state = m_start.isEmpty() ? State::InPacket : State::SeekStart;
    m_buffer.clear();
}

QList<QByteArray> PacketSplitter::feed(const QByteArray &chunk)
{
    QList<QByteArray> out;
    if (m_state == State::SeekStart && m_start.isEmpty()) m_state = State::InPacket;
    m_buffer.append(chunk);

    for (;;) {
        if (m_state == State::SeekStart) {
            const qsizetype at = m_buffer.indexOf(m_start);
            if (at < 0) {
                // Keep only what could be the beginning of a start string.
                const qsizetype keep = std::min(m_buffer.size(), m_start.size() - 1);
                m_buffer.remove(0, m_buffer.size() - keep);
                return out;
            }
            m_buffer.remove(0, at + m_start.size());
            m_state = State::InPacket;
            continue;
        }

        if (m_stop.isEmpty()) {
            // No stop string: what arrived is the packet.
            if (m_state == State::InPacket && !m_buffer.isEmpty()) {
                out.append(m_buffer);
                m_buffer.clear();
                if (!m_start.isEmpty()) m_state = State::SeekStart;
            }
            if (m_state == State::SkipToStop) m_state = m_start.isEmpty() ? State::InPacket : State::SeekStart;
            m_buffer.clear();
            return out;
        }

        const qsizetype at = m_buffer.indexOf(m_stop);
        if (at < 0) {
            if (m_state == State::SkipToStop) {
                const qsizetype keep = std::min(m_buffer.size(), m_stop.size() - 1);
                m_buffer.remove(0, m_buffer.size() - keep);
            } else if (m_buffer.size() > m_max + m_stop.size() - 1) {
                // Too long for a packet: drop it and wait for the next frame.
                if (m_start.isEmpty()) {
                    m_state = State::SkipToStop;
                    const qsizetype keep = m_stop.size() - 1;
                    m_buffer.remove(0, m_buffer.size() - keep);
                } else {
                    m_state = State::SeekStart;
                    m_buffer.clear();
                }
            }
            return out;
        }

        if (m_state == State::InPacket) {
            if (at <= m_max) out.append(m_buffer.left(at));
        }
        m_buffer.remove(0, at + m_stop.size());
        m_state = m_start.isEmpty() ? State::InPacket : State::SeekStart;
    }
}

DataPacket::DataPacket(QObject *parent) : QObject(parent) {}

void DataPacket::setComPort(ComPort *port)
{
    if (port == m_port) return;
    disconnect(m_rx);
    disconnect(m_open);
    m_port = port;
    m_splitter.reset();
    if (port) {
        m_rx = connect(port, &ComPort::rxBytes, this, &DataPacket::handleData);
        // A new session starts without a partial packet from the previous one.
        m_open = connect(port, &ComPort::afterOpen, this, &DataPacket::resetBuffer);
    }
}

void DataPacket::setStartString(const QString &start)
{
    m_startString = start;
    m_splitter.setStartString(start.toLatin1());
}

void DataPacket::setStopString(const QString &stop)
{
    m_stopString = stop;
    m_splitter.setStopString(stop.toLatin1());
}

void DataPacket::handleData(const QByteArray &data)
{
    const QList<QByteArray> packets = m_splitter.feed(data);
    // A handler may change the strings or detach the packet; deliver what this chunk completed.
    QPointer<DataPacket> self(this);
    for (const QByteArray &p : packets) {
        if (!self) return;
        emit packet(QString::fromLatin1(p));
    }
}

} // namespace cf
