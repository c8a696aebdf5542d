#include "devices/data_packet.h"

#include "devices/com_port.h"

#include <algorithm>

namespace cf {

void PacketSplitter::reset()
{
    m_state = m_start.isEmpty() ? State::InPacket : State::SeekStart;
    m_buffer.clear();
}

QList<QByteArray> PacketSplitter::feed(const QByteArray &chunk, QList<DroppedPacket> *dropped)
{
    QList<QByteArray> out;
    const qsizetype earlier = dropped ? dropped->size() : 0;
    if (m_state == State::SeekStart && m_start.isEmpty()) m_state = State::InPacket;
    m_buffer.append(chunk);

    // The packet at the front of the buffer is dropped, `bytes` of it thrown away. Drops of this
    // call with no packet between them are one entry.
    const auto drop = [&](qsizetype bytes) {
        if (!dropped) return;
        if (dropped->size() > earlier && dropped->last().before == out.size())
            dropped->last().bytes += bytes;
        else
            dropped->append({bytes, m_buffer.left(kDroppedHeadSize), out.size()});
    };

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
        if (m_state == State::SkipToStop) {
            if (at < 0) {
                const qsizetype keep = std::min(m_buffer.size(), m_stop.size() - 1);
                m_buffer.remove(0, m_buffer.size() - keep);
                return out;
            }
            m_buffer.remove(0, at + m_stop.size());
            m_state = State::InPacket;
            continue;
        }

        if (at >= 0 && at <= m_max) {
            out.append(m_buffer.left(at));
            m_buffer.remove(0, at + m_stop.size());
            m_state = m_start.isEmpty() ? State::InPacket : State::SeekStart;
            continue;
        }
        // Still able to end within the limit (the last bytes may begin the stop string).
        if (at < 0 && m_buffer.size() <= m_max + m_stop.size() - 1) return out;

        // Too long for a packet.
        if (!m_start.isEmpty()) {
            // Its bytes are noise: the next start string, inside them or after them, begins the next packet.
            const qsizetype next = m_buffer.indexOf(m_start);
            drop(next >= 0 ? next : m_buffer.size() - std::min(m_buffer.size(), m_start.size() - 1));
            m_state = State::SeekStart;
            continue;
        }
        // Packets begin after a stop string: this one runs to the next.
        if (at >= 0) {
            drop(at);
            m_buffer.remove(0, at + m_stop.size());
            continue;
        }
        const qsizetype keep = m_stop.size() - 1;
        drop(m_buffer.size() - keep);
        m_buffer.remove(0, m_buffer.size() - keep);
        m_state = State::SkipToStop;
        return out;
    }
}

QString printableExcerpt(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) text += c >= 0x20 && c < 0x7f ? QLatin1Char(c) : QLatin1Char('.');
    return text;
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
    QList<DroppedPacket> dropped;
    const QList<QByteArray> packets = m_splitter.feed(data, &dropped);
    // A handler may change the strings or detach the packet; deliver what this chunk completed, in
    // the order it came.
    QPointer<DataPacket> self(this);
    qsizetype d = 0;
    for (qsizetype i = 0; i <= packets.size(); ++i) {
        for (; d < dropped.size() && dropped.at(d).before == i; ++d) {
            if (!self) return;
            emit overflow(dropped.at(d).bytes, printableExcerpt(dropped.at(d).head));
        }
        if (i == packets.size() || !self) return;
        emit packet(QString::fromLatin1(packets.at(i)));
    }
}

} // namespace cf
