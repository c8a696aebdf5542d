#pragma once
// Cuts a received byte stream into packets framed by a start string and a stop string.
//
// PacketSplitter is the pure part (no I/O): feed it data in any chunks and it returns each
// complete packet once, without its framing strings. Bytes before a start string are noise
// and are dropped; an empty start string starts a packet at once; an empty stop string ends
// the packet with the data received so far. Inside a packet only the stop string is looked
// for.
//
// A packet that cannot end within maxPacketSize bytes is dropped and reported, so a noisy line
// cannot grow memory and cannot hide the badge after it:
// - with a start string, the dropped bytes are read again as noise: a start string inside them
//   (or after them) begins the next packet, so a badge sent right after the noise still arrives;
// - without one, packets begin after a stop string, so the dropped packet runs to the next stop
//   string and the packet after it is the next one delivered. A badge sent after the noise with
//   no stop string between them is part of the dropped packet.
// Where the chunks are cut does not change the packets delivered (only how the drops are counted).
//
// DataPacket is the component the station wires to its reader port: it takes the bytes of a
// ComPort and emits packet(text), and overflow(bytes, excerpt) for each dropped packet. Texts map
// to bytes one to one (Latin-1), as the readers send.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace cf {

class ComPort;

// A packet dropped for growing past the limit.
struct DroppedPacket {
    qsizetype bytes = 0;  // bytes thrown away with it (noise that follows is dropped as usual, uncounted)
    QByteArray head;      // its first bytes as held (they may run past its end), at most kDroppedHeadSize
    qsizetype before = 0; // packets of the same feed() that came before it
};

class PacketSplitter {
public:
    static constexpr qsizetype kDefaultMaxPacketSize = 4096;
    static constexpr qsizetype kDroppedHeadSize = 32;

    void setStartString(const QByteArray &start)
    {
        m_start = start;
        reset();
    }
    void setStopString(const QByteArray &stop)
    {
        m_stop = stop;
        reset();
    }
    const QByteArray &startString() const { return m_start; }
    const QByteArray &stopString() const { return m_stop; }
    void setMaxPacketSize(qsizetype size) { m_max = size > 0 ? size : kDefaultMaxPacketSize; }
    qsizetype maxPacketSize() const { return m_max; }

    // Returns the packets completed by this chunk, in order; the packets it dropped are added to
    // dropped (one entry for a run of drops with no packet between them).
    QList<QByteArray> feed(const QByteArray &chunk, QList<DroppedPacket> *dropped = nullptr);
    // Forgets any partial packet.
    void reset();
    // Bytes held for a packet not yet complete (never more than about maxPacketSize).
    qsizetype buffered() const { return m_buffer.size(); }

private:
    enum class State { SeekStart, InPacket, SkipToStop };
    QByteArray m_start;
    QByteArray m_stop;
    qsizetype m_max = kDefaultMaxPacketSize;
    State m_state = State::SeekStart;
    QByteArray m_buffer;
};

// The first bytes of a dropped packet as a log can show them: bytes outside printable ASCII become '.'.
QString printableExcerpt(const QByteArray &bytes);

class DataPacket : public QObject {
    Q_OBJECT
public:
    explicit DataPacket(QObject *parent = nullptr);

    ComPort *comPort() const { return m_port; }
    // Attaches to the port's received data (detaching from the previous one).
    void setComPort(ComPort *port);
    QString startString() const { return m_startString; }
    void setStartString(const QString &start);
    QString stopString() const { return m_stopString; }
    void setStopString(const QString &stop);
    void setMaxPacketSize(qsizetype size) { m_splitter.setMaxPacketSize(size); }

    // Feeds received bytes; emits packet() for each complete one.
    void handleData(const QByteArray &data);
    void resetBuffer() { m_splitter.reset(); }

signals:
    void packet(const QString &text);
    // A packet grew past the size limit without its stop string and was dropped: the bytes thrown
    // away and the first of them as printable text. Emitted in stream order with packet().
    void overflow(qsizetype bytesDropped, const QString &excerpt);

private:
    QPointer<ComPort> m_port;
    QMetaObject::Connection m_rx;
    QMetaObject::Connection m_open;
    QString m_startString;
    QString m_stopString;
    PacketSplitter m_splitter;
};

} // namespace cf
