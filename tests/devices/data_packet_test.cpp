// Packet splitter: framing strings, arbitrary chunking, noise and a bounded buffer; packets over
// the size limit dropped and reported, through a real pseudo-terminal too.

#include "devices/com_port.h"
#include "devices/data_packet.h"
#include "devices/port_map.h"
#include "support/pty_reader.h"

#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace cf;

namespace {

// Joins the packets of successive feed() calls on one splitter, so what it holds back from one
// chunk carries into the next and a case can ignore which read completed a packet.
QList<QByteArray> feedAll(PacketSplitter &s, const QList<QByteArray> &chunks)
{
    QList<QByteArray> out;
    for (const QByteArray &c : chunks) out += s.feed(c);
    return out;
}

// The entries are C strings: one stops at its first zero byte, so a chunk with a NUL inside cannot
// be written this way. An empty literal gives an empty packet, which the tests expect between two
// stop strings.
QList<QByteArray> bytes(std::initializer_list<const char *> list)
{
    QList<QByteArray> out;
    for (const char *s : list) out << QByteArray(s);
    return out;
}

// Packets and drops in stream order: a packet as its text, a drop as "dropped N: <first bytes>".
QStringList events(PacketSplitter &s, const QList<QByteArray> &chunks)
{
    QStringList out;
    for (const QByteArray &c : chunks) {
        QList<DroppedPacket> dropped;
        const QList<QByteArray> packets = s.feed(c, &dropped);
        // d runs on through the drops while i walks the packets, so feed() has to list the drops
        // in stream order, with before not decreasing.
        qsizetype d = 0;
        // The loop goes one past the last packet because a drop that follows it has before equal
        // to packets.size(). With one packet and a drop at before 1, the packet comes out at i = 0
        // and the drop at i = 1.
        for (qsizetype i = 0; i <= packets.size(); ++i) {
            for (; d < dropped.size() && dropped.at(d).before == i; ++d)
                out << QStringLiteral("dropped %1: %2").arg(dropped.at(d).bytes).arg(printableExcerpt(dropped.at(d).head));
            if (i < packets.size()) out << QString::fromLatin1(packets.at(i));
        }
    }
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
    // In "framing strings split" the lone < at the end of a read is kept as a possible start,
    // while x and zz are thrown away. With no stop string a read is a packet only if it holds the
    // start: x#AB gives AB, CD gives nothing, #E gives E. With no start string B and C from two
    // reads join into BC, and the bare CR LF after them gives an empty packet.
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
        // Some cases end with bytes still held, such as #B without its stop, so a shared splitter
        // would leak them into the next case.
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
        // When i is a multiple of 3, noise with its own CR LF goes before the start string. That
        // CR LF must not yield a packet, since no packet has begun there.
        stream += (i % 3 ? QByteArray() : QByteArray("~noise\r\n~")) + "STX" + badge + "\r\n";
        expected << badge;
    }
    // The fixed seed repeats the same cuts on each run, so a failing round can be reproduced.
    QRandomGenerator rng(20240916);
    for (int round = 0; round < 50; ++round) {
        PacketSplitter s;
        s.setStartString("STX");
        s.setStopString("\r\n");
        QList<QByteArray> got;
        for (qsizetype at = 0; at < stream.size();) {
            // Odd rounds cut 1 to 3 bytes, which often splits STX or CR LF, and even rounds 1 to
            // 40, which can hold more than one badge. The piece is at least one byte and at most
            // what remains, so the loop ends exactly at the end of the stream.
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
        // Twenty reads of 100,000 bytes make two million, far more than a splitter may keep.
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.feed(noise).isEmpty());
        // Nothing at all is held here, because an x cannot be the beginning of the start string.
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
        // The byte allowed above the limit leaves room for the first half of CR LF: a full packet
        // followed by CR may still turn out to be valid when LF arrives.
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
        // Without a start string the rest of the overlong packet lasts until its stop string, so
        // tail goes with the noise and C is the first packet after it.
        EXPECT_EQ(s.feed("tail\r\nC\r\n"), bytes({"C"}));
    }
    {
        SCOPED_TRACE("overlong packet completed in one read");
        PacketSplitter s;
        // The limit counts the content without the framing strings: nine digits are dropped, eight
        // are delivered. This feed() passes no list for the drops, so the loss shows only as a
        // missing packet.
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
    // The $ has not come yet, so AB waits inside the splitter.
    packet.handleData("#AB");
    // New strings: the partial packet is forgotten.
    packet.setStopString(QStringLiteral("\r\n"));
    // If AB had survived the change of strings, it would turn up in the first packet; instead C$
    // and its CR LF are noise before the next #. The literal is in two pieces because a hex escape
    // takes in the hex digits that follow it, and the 1 would become part of it.
    packet.handleData("C$\r\n#\xC7" "1\r\n"); // one byte per character
    EXPECT_EQ(got, QStringList{QString(QChar(0xC7)) + u'1'});
}

// A packet that cannot end within the limit is dropped and reported, and the badge after it still
// arrives however the chunks are cut. Limit 8 unless the case says otherwise.
TEST(PacketSplitter, OverlongPacketIsReportedAndTheNextBadgeArrives)
{
    const QByteArray noise5000(5000, 'x');
    struct Case {
        const char *name;
        const char *start;
        QList<QByteArray> chunks;
        QStringList events;
        // Cases that leave this out run with a limit of 8; the last one sets the reader's default.
        qsizetype max = 8;
    };
    // The count leaves out start strings: ab and cdefghijkl make 12, without the # between them.
    // The excerpt is not cut at the count; it runs on into whatever had arrived, so the same nine
    // bytes show #0001 in one chunk but only #00 in three. In the noise over several chunks 19
    // bytes come in, yet the report says 16 and its excerpt lacks ij: it went out before the noise
    // ended, and the rest was skipped without a second report.
    const Case cases[] = {
        {"noise over the limit then a badge, one chunk", "#", bytes({"#123456789#0001\r\n"}),
         {"dropped 9: 123456789#0001..", "0001"}},
        {"the same over three chunks", "#", bytes({"#12345", "6789#00", "01\r\n"}), {"dropped 9: 123456789#00", "0001"}},
        {"the badge in a later chunk", "#", bytes({"#1234567890", "#0001\r\n"}), {"dropped 10: 1234567890", "0001"}},
        {"a badge that begins before the limit", "#", bytes({"#123456#0001\r\n"}), {"dropped 6: 123456#0001..", "0001"}},
        {"the noise's own stop string after the limit", "#", bytes({"#123456789\r\n#0001\r\n"}),
         {"dropped 11: 123456789..#0001..", "0001"}},
        {"start strings inside the noise: one report", "#", bytes({"#ab#cdefghijkl#0001\r\n"}),
         {"dropped 12: ab#cdefghijkl#0001..", "0001"}},
        {"stop string across the limit: a full packet", "#", bytes({"#12345678\r", "\n#0001\r\n"}), {"12345678", "0001"}},
        {"stop string across the limit: one byte too many", "#", bytes({"#123456789\r", "\n#0001\r\n"}),
         {"dropped 10: 123456789.", "0001"}},
        {"no start string: stop string across the limit, a full packet", "", bytes({"12345678\r", "\n0001\r\n"}),
         {"12345678", "0001"}},
        {"no start string: the overlong packet ends at its stop string", "", bytes({"123456789\r", "\n0001\r\n"}),
         {"dropped 9: 123456789.", "0001"}},
        {"no start string: noise over several chunks, one report", "", bytes({"123456789", "abcdefgh", "ij\r\n0001\r\n"}),
         {"dropped 16: 123456789abcdefgh", "0001"}},
        {"no start string: noise, stop string and badge in one chunk", "", bytes({"123456789abc\r\n0001\r\n"}),
         {"dropped 12: 123456789abc..0001..", "0001"}},
        // Without a start string nothing tells the badge from the noise before it.
        {"no start string: a badge glued to the noise goes with it", "", bytes({"123456789abc0001\r\n0002\r\n"}),
         {"dropped 16: 123456789abc0001..0002..", "0002"}},
        {"reader's limit: 5000 bytes then a badge in one chunk", "#", {"#" + noise5000 + "#000120240916A\r\n"},
         {"dropped 5000: " + QString(32, u'x'), "000120240916A"}, PacketSplitter::kDefaultMaxPacketSize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PacketSplitter s;
        s.setMaxPacketSize(c.max);
        s.setStartString(c.start);
        s.setStopString("\r\n");
        EXPECT_EQ(events(s, c.chunks), c.events);
    }
}

// Noise runs over the limit between the badges: every badge arrives, one report per run, for any
// cut of the stream.
TEST(PacketSplitter, OverlongNoiseChunkedAnyWayGivesTheSameBadges)
{
    // The same stream is built with and without a start string, because the splitter finds the
    // next badge differently: by STX in one, by the stop string that ends the noise in the other.
    for (const QByteArray &start : {QByteArray("STX"), QByteArray()}) {
        SCOPED_TRACE(start.isEmpty() ? "no start string" : "start string");
        QByteArray stream;
        QList<QByteArray> expected;
        int runs = 0;
        for (int i = 0; i < 60; ++i) {
            // Runs come at i = 1, 5, up to 57, which makes 15 of them, 307 to 699 bytes long
            // against a limit of 64. They hold lower-case letters, so STX cannot occur inside one.
            if (i % 4 == 1) {
                // Without a start string the noise needs its stop string before the next badge.
                stream += start + QByteArray(300 + 7 * i, char('a' + i % 26)) + (start.isEmpty() ? "\r\n" : "");
                ++runs;
            }
            const QByteArray badge = QByteArray::number(1000 + i) + "20240916A";
            stream += start + badge + "\r\n";
            expected << badge;
        }
        QRandomGenerator rng(20240917);
        for (int round = 0; round < 30; ++round) {
            PacketSplitter s;
            s.setMaxPacketSize(64);
            s.setStartString(start);
            s.setStopString("\r\n");
            QList<QByteArray> got;
            QList<DroppedPacket> dropped;
            for (qsizetype at = 0; at < stream.size();) {
                // The largest cut is 200 bytes and the shortest noise run 307, so each run reaches
                // the splitter in more than one chunk in every round.
                const qsizetype n = std::min<qsizetype>(stream.size() - at, 1 + rng.bounded(round % 2 ? 5 : 200));
                got += s.feed(stream.mid(at, n), &dropped);
                at += n;
            }
            ASSERT_EQ(got, expected) << "round " << round;
            // More drops than runs would mean that one run was reported again on a later chunk.
            EXPECT_EQ(dropped.size(), runs) << "round " << round;
        }
    }
}

TEST(DataPacket, ReportsADroppedPacketBetweenTheBadgesInStreamOrder)
{
    DataPacket packet;
    packet.setMaxPacketSize(8);
    packet.setStopString(QStringLiteral("\r\n"));
    QStringList got;
    QObject::connect(&packet, &DataPacket::packet, [&](const QString &t) { got << t; });
    // Both handlers write to the same list, which is what makes the order of the two signals
    // visible.
    QObject::connect(&packet, &DataPacket::overflow, [&](qsizetype n, const QString &excerpt) {
        got << QStringLiteral("overflow %1 %2").arg(n).arg(excerpt);
    });
    // One call carries a badge, the noise and another badge, so the signals must be interleaved
    // and not sent packets first. The noise is 1 + 5 + 3 + 3 = 12 bytes, and the excerpt shows
    // control and non-ASCII bytes as dots.
    packet.handleData("0001\r\n\x02noise\x7f\xe7\x80xyz\r\n0002\r\n");
    EXPECT_EQ(got, (QStringList{QStringLiteral("0001"), QStringLiteral("overflow 12 .noise...xyz..0002.."),
                                QStringLiteral("0002")}));
}

// A reader on a real pseudo-terminal sends 5,000 bytes with no CR LF, then a badge: the station sees the
// drop reported and then the badge.
TEST(DataPacket, BadgeAfterOverlongNoiseOnARealTerminal)
{
    cf::test::PtyReader reader;
    ASSERT_TRUE(reader.ok());
    // The port map outlives this test, so a copy is kept and put back at the end for the tests
    // that follow.
    const PortMap saved = portMap();
    // COM1 now leads to the slave side of the pseudo-terminal, so what the reader sends comes in
    // through the ordinary port code.
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, reader.slave(), {}});
    ComPort port;
    port.setPort(QStringLiteral("COM1"));
    DataPacket packet;
    packet.setComPort(&port);
    packet.setStartString(QStringLiteral("#"));
    packet.setStopString(QStringLiteral("\r\n"));
    QStringList got;
    qsizetype droppedBytes = 0;
    QObject::connect(&packet, &DataPacket::packet, [&](const QString &t) { got << t; });
    QObject::connect(&packet, &DataPacket::overflow, [&](qsizetype n, const QString &excerpt) {
        got << QStringLiteral("overflow ") + excerpt;
        droppedBytes += n;
    });
    port.open();

    // One # and then whole 7-byte pieces pass 5000 at 5006 bytes and are cut back, leaving 4999
    // bytes of noise after the start string. The pieces contain neither # nor CR LF.
    QByteArray noise = "#";
    while (noise.size() < 5000) noise += "\x01ruido-";
    noise.truncate(5000);
    ASSERT_TRUE(reader.send(noise));
    ASSERT_TRUE(reader.send("#000120240916A\r\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() >= 2; }, 5000));
    // The wait above ends at the second entry; this one gives a surplus report or packet time to
    // arrive and fail the comparison.
    QTest::qWait(50);
    EXPECT_EQ(got, (QStringList{QStringLiteral("overflow ") + printableExcerpt(noise.mid(1, PacketSplitter::kDroppedHeadSize)),
                                QStringLiteral("000120240916A")}));
    // The exact count depends on how the terminal cuts the stream into reads, so only its bounds
    // are checked: over the limit, and no more than the 4999 bytes after the start string.
    EXPECT_GT(droppedBytes, PacketSplitter::kDefaultMaxPacketSize);
    EXPECT_LE(droppedBytes, noise.size() - 1);
    port.close();
    portMap() = saved;
}
