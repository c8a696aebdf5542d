// Packet splitter: framing strings, arbitrary chunking, noise and a bounded buffer.

#include "devices/com_port.h"
#include "devices/data_packet.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace cf;

namespace {

QList<QByteArray> feedAll(PacketSplitter &s, const QList<QByteArray> &chunks)
{
    QList<QByteArray> out;
    for (const QByteArray &c : chunks) out += s.feed(c);
    return out;
}

QList<QByteArray> bytes(std::initializer_list<const char *> list)
{
    QList<QByteArray> out;
    for (const char *s : list) out << QByteArray(s);
    return out;
}

} // namespace

TEST(PacketSplitter, FramesAcrossChunks)
{
    struct Case {
        const char *name;
        const char *start;
        const char *stop;
        QList<QByteArray> chunks;
        QList<QByteArray> packets;
    };
    const Case cases[] = {
        {"one packet, one read", "#", "\r\n", bytes({"#00012024A\r\n"}), bytes({"00012024A"})},
        {"packet split over reads", "#", "\r\n", bytes({"#000", "1202", "4A\r", "\n"}), bytes({"00012024A"})},
        {"framing strings split", "<<", "\r\n", bytes({"x<", "<AB", "\r", "\nzz<", "<", "CD\r\n"}), bytes({"AB", "CD"})},
        {"several packets in one read", "#", "\r\n", bytes({"#A\r\n#B\r\n#C\r\n"}), bytes({"A", "B", "C"})},
        {"noise before and between", "#", "\r\n", bytes({"\x01garbage#A\r\nnoise", "\r\n#B\r\n"}), bytes({"A", "B"})},
        {"no start string: packet starts at once", "", "\r\n", bytes({"A\r\nB", "C\r\n\r\n"}), bytes({"A", "BC", ""})},
        {"start string again inside a packet", "#", "\r\n", bytes({"#A#B\r\n"}), bytes({"A#B"})},
        {"incomplete packet is held", "#", "\r\n", bytes({"#A\r\n#B"}), bytes({"A"})},
        {"partial stop is not a stop", "#", "\r\n", bytes({"#A\rB\nC\r\n"}), bytes({"A\rB\nC"})},
        {"no stop string: what arrived after the start", "#", "", bytes({"x#AB", "CD", "#E"}), bytes({"AB", "E"})},
        {"no strings: every read", "", "", bytes({"AB", "C"}), bytes({"AB", "C"})},
        {"empty packet", "#", "\r\n", bytes({"#\r\n"}), bytes({""})},
        {"stop before any start is noise", "#", "\r\n", bytes({"\r\n\r\n#A\r\n"}), bytes({"A"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PacketSplitter s;
        s.setStartString(c.start);
        s.setStopString(c.stop);
        EXPECT_EQ(feedAll(s, c.chunks), c.packets);
    }
}

// Any cut of the same stream gives the same packets.
TEST(PacketSplitter, EveryChunkingGivesTheSamePackets)
{
    QByteArray stream;
    QList<QByteArray> expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray badge = QByteArray::number(1000 + i) + "20240916" + (i % 2 ? "A" : "B");
        stream += (i % 3 ? QByteArray() : QByteArray("~noise\r\n~")) + "STX" + badge + "\r\n";
        expected << badge;
    }
    QRandomGenerator rng(20240916);
    for (int round = 0; round < 50; ++round) {
        PacketSplitter s;
        s.setStartString("STX");
        s.setStopString("\r\n");
        QList<QByteArray> got;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype n = std::min<qsizetype>(stream.size() - at, 1 + rng.bounded(round % 2 ? 3 : 40));
            got += s.feed(stream.mid(at, n));
            at += n;
        }
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

TEST(PacketSplitter, NoisyLineDoesNotGrowMemory)
{
    const QByteArray noise(100000, 'x');
    {
        SCOPED_TRACE("no start string in sight");
        PacketSplitter s;
        s.setStartString("#");
        s.setStopString("\r\n");
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.feed(noise).isEmpty());
        EXPECT_EQ(s.buffered(), 0);
        EXPECT_EQ(s.feed("#A\r\n"), bytes({"A"}));
    }
    {
        SCOPED_TRACE("a start string and no stop");
        PacketSplitter s;
        s.setStartString("#");
        s.setStopString("\r\n");
        s.feed("#");
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.feed(noise).isEmpty());
        EXPECT_LE(s.buffered(), s.maxPacketSize() + 1);
        // The overlong packet is dropped, never delivered in part.
        EXPECT_EQ(s.feed("tail\r\n#B\r\n"), bytes({"B"}));
    }
    {
        SCOPED_TRACE("no start string configured");
        PacketSplitter s;
        s.setStopString("\r\n");
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.feed(noise).isEmpty());
        EXPECT_LE(s.buffered(), s.maxPacketSize() + 1);
        EXPECT_EQ(s.feed("tail\r\nC\r\n"), bytes({"C"}));
    }
    {
        SCOPED_TRACE("overlong packet completed in one read");
        PacketSplitter s;
        s.setMaxPacketSize(8);
        s.setStartString("#");
        s.setStopString("\r\n");
        EXPECT_EQ(s.feed("#123456789\r\n#12345678\r\n"), bytes({"12345678"}));
    }
}

TEST(DataPacket, DeliversTextAndRestartsWhenTheStringsChange)
{
    DataPacket packet;
    QStringList got;
    QObject::connect(&packet, &DataPacket::packet, [&](const QString &t) { got << t; });
    packet.setStartString(QStringLiteral("#"));
    packet.setStopString(QStringLiteral("$"));
    packet.handleData("#AB");
    // New strings: the partial packet is forgotten.
    packet.setStopString(QStringLiteral("\r\n"));
    packet.handleData("C$\r\n#\xC7" "1\r\n"); // one byte per character
    EXPECT_EQ(got, QStringList{QString(QChar(0xC7)) + u'1'});
}
