// The demo's simulated printer (a FIFO that keeps each label as a file) and simulated badge
// reader (a pseudo-terminal the station's serial port reads).

#include "../../tools/label_sink.h"
#include "../../tools/pty_pair.h"

#include "devices/port_map.h"
#include "labels/zpl_template.h"
#include "labels/printer_output.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace cf;

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = portMap();
        m_fifo = m_dir.filePath(QStringLiteral("LPT1.prn"));
        m_labels = m_dir.filePath(QStringLiteral("labels"));
    }
    void TearDown() override
    {
        stopSink();
        portMap() = m_saved;
    }
    void startSink()
    {
        m_sink = std::make_unique<tools::LabelSink>(m_fifo.toStdString(), m_labels.toStdString());
        std::string error;
        ASSERT_TRUE(m_sink->open(&error)) << error;
        m_stop = false;
        m_thread = std::thread([this] { m_sink->run(m_stop, 10); });
        portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, m_fifo, {}});
    }
    void stopSink()
    {
        if (!m_thread.joinable()) return;
        m_stop = true;
        m_thread.join();
    }
    QStringList files() const { return QDir(m_labels).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_dir;
    PortMap m_saved;
    QString m_fifo, m_labels;
    std::unique_ptr<tools::LabelSink> m_sink;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Labels sent through the station's printer port, one job each or several in one job, become
// one file each with the text the printer received.
TEST_F(SinkTest, EveryLabelBecomesAFile)
{
    startSink();
    EnviaImpressora(QStringLiteral("^XA^FDum^FS^XZ"), QStringLiteral("LPT1"));
    EnviaImpressora(QStringLiteral("^XA^FDdois^XZ\r\n^XA^FDtres^XZ"), QStringLiteral("LPT1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_sink->labels.load() == 3; }, 5000)) << m_sink->labels.load();
    stopSink();
    ASSERT_EQ(files(), (QStringList{QStringLiteral("label-000001.zpl"), QStringLiteral("label-000002.zpl"),
                                    QStringLiteral("label-000003.zpl")}));
    EXPECT_EQ(contents(m_labels + QStringLiteral("/label-000001.zpl")), QByteArray("^XA^FDum^FS^XZ\r\n"));
    EXPECT_EQ(contents(m_labels + QStringLiteral("/label-000002.zpl")), QByteArray("^XA^FDdois^XZ\r\n"));
    EXPECT_EQ(contents(m_labels + QStringLiteral("/label-000003.zpl")), QByteArray("^XA^FDtres^XZ\r\n"));
    EXPECT_EQ(m_sink->bytes.load(), 16 + 30);
}

// Text that is no ZPL (a record layout) is kept once the port is quiet; numbering goes on after
// the files already there.
TEST_F(SinkTest, TextLabelsAndNumbering)
{
    QDir().mkpath(m_labels);
    QFile old(m_labels + QStringLiteral("/label-000041.zpl"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    startSink();
    auto port = attachPrinterPort(QStringLiteral("LPT1"), QStringLiteral("windows-1252"));
    port->open();
    port->write(QStringLiteral("LOTE: L-0100\r\n"));
    port->write(QStringLiteral("SEQ: 0001 TRASEIRO\r\n"));
    port->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_sink->labels.load() == 1; }, 5000));
    stopSink();
    EXPECT_EQ(contents(m_labels + QStringLiteral("/label-000042.txt")), QByteArray("LOTE: L-0100\r\nSEQ: 0001 TRASEIRO\r\n"));
}

// A badge written to the master arrives framed at a serial port opened on the slave.
TEST(BadgeReaderPty, BadgeArrivesFramedAtTheSerialPort)
{
    tools::PtyPair pty;
    ASSERT_GE(pty.master(), 0) << pty.error();
    QSerialPort port;
    port.setPortName(QString::fromStdString(pty.slavePath()));
    port.setBaudRate(9600);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    ASSERT_TRUE(pty.write(tools::frameBadge("000120240916A", "#")));
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        got += port.readAll();
        return got.size() >= 16;
    }, 5000)) << got.toStdString();
    EXPECT_EQ(got, QByteArray("#000120240916A\r\n"));
    // What the station writes back is taken away, so a long session never fills the terminal.
    port.write("ack");
    port.waitForBytesWritten(1000);
    pty.drain();
}

// ./run.sh --help lists every option that its usage line names, one line each, and ends with 0;
// an unknown option still ends with the usage and 2. Neither builds anything.
TEST(RunScript, HelpListsEveryOptionOfTheUsage)
{
    const auto run = [](const QString &arg) {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(CF_SOURCE_DIR "/run.sh"), arg});
        EXPECT_TRUE(p.waitForFinished(30000));
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    const auto [helpCode, help, helpErr] = run(QStringLiteral("--help"));
    EXPECT_EQ(helpCode, 0) << helpErr.toStdString();
    const auto [badCode, badOut, usage] = run(QStringLiteral("--no-such-option"));
    EXPECT_EQ(badCode, 2);
    const QStringList helpLines = help.split(u'\n');
    static const QRegularExpression option(QStringLiteral("--[a-z-]+"));
    int options = 0;
    for (auto it = option.globalMatch(usage); it.hasNext(); ++options) {
        const QString lead = QStringLiteral("  ") + it.next().captured();
        const auto lines = std::count_if(helpLines.begin(), helpLines.end(),
                                         [&](const QString &l) { return l == lead || l.startsWith(lead + u' '); });
        EXPECT_EQ(lines, 1) << lead.toStdString() << "\n" << help.toStdString();
    }
    EXPECT_GT(options, 0) << usage.toStdString();
}
