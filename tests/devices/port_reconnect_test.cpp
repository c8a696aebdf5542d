// A badge reader unplugged and plugged back, on real pseudo-terminals: the port name maps to a
// stable link (as udev's by-id names) that is pointed at a new pseudo-terminal on re-plugging.

#include "devices/com_port.h"
#include "devices/data_packet.h"
#include "devices/port_map.h"
#include "devices/port_reconnect.h"
#include "support/pty_reader.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace cf;

namespace {

using Reader = cf::test::PtyReader;

class PortReconnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_savedMap = portMap();
        m_link = m_tmp.filePath(QStringLiteral("reader"));
        portMap().set(QStringLiteral("COM4"), {PortTarget::Kind::Device, m_link, {}});
    }
    void TearDown() override { portMap() = m_savedMap; }

    void plug(Reader &r)
    {
        QFile::remove(m_link);
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(QFile::link(r.slave(), m_link));
    }

    QTemporaryDir m_tmp;
    PortMap m_savedMap;
    QString m_link;
};

} // namespace

TEST_F(PortReconnectTest, UnpluggedReaderIsReportedAndReopenedWhenBack)
{
    auto first = std::make_unique<Reader>();
    plug(*first);
    ComPort port;
    port.setPort(QStringLiteral("COM4"));
    DataPacket packet;
    packet.setComPort(&port);
    packet.setStopString(QStringLiteral("\r"));
    QStringList badges;
    QObject::connect(&packet, &DataPacket::packet, [&](const QString &t) { badges << t; });
    PortReconnect reconnect(&port);
    reconnect.setInterval(50);
    QSignalSpy lost(&reconnect, &PortReconnect::lost), restored(&reconnect, &PortReconnect::restored);

    port.open();
    ASSERT_TRUE(first->send("0001\r"));
    QTRY_COMPARE(badges.size(), 1);

    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // Half a badge, then the cable is pulled.
        ASSERT_TRUE(first->send("99"));
        QTest::qWait(20);
        // As udev does, the stable name goes with the device (its old pseudo-terminal number may be
        // handed to another process meanwhile).
        QFile::remove(m_link);
        first->unplug();
        QTRY_COMPARE(lost.size(), cycle);
        EXPECT_FALSE(port.connected());
        EXPECT_TRUE(reconnect.retrying());
        QTest::qWait(200); // several retries meet no device
        EXPECT_EQ(restored.size(), cycle - 1);

        first = std::make_unique<Reader>();
        plug(*first);
        QTRY_COMPARE(restored.size(), cycle);
        EXPECT_TRUE(port.connected());
        EXPECT_FALSE(reconnect.retrying());
        ASSERT_TRUE(first->send(QStringLiteral("%1\r").arg(cycle + 1, 4, 10, QLatin1Char('0')).toLatin1()));
        QTRY_COMPARE(badges.size(), cycle + 1);
        // The half badge from before the loss is gone.
        EXPECT_EQ(badges.last(), QStringLiteral("%1").arg(cycle + 1, 4, 10, QLatin1Char('0')));
    }
}

TEST_F(PortReconnectTest, ClosingOnPurposeIsNotALoss)
{
    Reader r;
    plug(r);
    ComPort port;
    port.setPort(QStringLiteral("COM4"));
    PortReconnect reconnect(&port);
    QSignalSpy lost(&reconnect, &PortReconnect::lost);
    port.open();
    port.close();
    QTest::qWait(50);
    EXPECT_EQ(lost.size(), 0);
    EXPECT_FALSE(reconnect.retrying());
}
