// Packet splitter: framing strings, size limit and chunking from the input. Framed packets never
// exceed the limit nor hold the stop string, the held bytes stay bounded, and with a stop string the
// chunking does not change the packets, overlong frames included.
#include "devices/com_port.h" // data_packet.h needs the complete type under clang
#include "devices/data_packet.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) return 0;
    const size_t startLen = data[0] % 4, stopLen = data[1] % 4;
    const qsizetype max = 1 + data[2] % 64;
    size_t pos = 3;
    if (size < pos + startLen + stopLen) return 0;
    const QByteArray start(reinterpret_cast<const char *>(data + pos), qsizetype(startLen));
    pos += startLen;
    const QByteArray stop(reinterpret_cast<const char *>(data + pos), qsizetype(stopLen));
    pos += stopLen;
    const QByteArray stream(reinterpret_cast<const char *>(data + pos), qsizetype(size - pos));

    cf::PacketSplitter chunked;
    chunked.setStartString(start);
    chunked.setStopString(stop);
    chunked.setMaxPacketSize(max);
    cf::PacketSplitter whole = chunked, chunkedWide = chunked, wholeWide = chunked;
    chunkedWide.setMaxPacketSize(stream.size() + 1);
    wholeWide.setMaxPacketSize(stream.size() + 1);

    QList<QByteArray> out, wideOut;
    qsizetype at = 0;
    while (at < stream.size()) {
        // Each chunk's length comes from the byte that starts it.
        const qsizetype len = std::min<qsizetype>(stream.size() - at, 1 + uchar(stream[at]) % 7);
        const QByteArray chunk = stream.mid(at, len);
        at += len;
        QList<cf::DroppedPacket> dropped;
        const QList<QByteArray> packets = chunked.feed(chunk, &dropped);
        for (const QByteArray &p : packets) {
            // Without a stop string a packet is what one chunk brought; nothing accumulates.
            if (!stop.isEmpty() && (p.size() > max || p.contains(stop))) std::abort();
        }
        for (const cf::DroppedPacket &d : dropped)
            if (stop.isEmpty() || d.bytes < 0 || d.before > packets.size() ||
                d.head.size() > cf::PacketSplitter::kDroppedHeadSize)
                std::abort();
        out += packets;
        if (chunked.buffered() > max + std::max(start.size(), stop.size())) std::abort();
        wideOut += chunkedWide.feed(chunk);
    }
    if (!stop.isEmpty() && (whole.feed(stream) != out || wholeWide.feed(stream) != wideOut)) std::abort();
    return 0;
}
