// Badge reader port set-up on a real pseudo-terminal: the reader's end is mapped as a port
// name, the test writes on the other end.

#include "devices/com_port.h"
#include "devices/data_packet.h"
#include "devices/port_map.h"
#include "devices/reader_port.h"
#include "support/scripted_dialogs.h"
#include "support/test_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Readable failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace cf;
using cf::test::ScriptedDialogs;
using cf::test::TestStore;

namespace {

// The \r is part of the expected text: the dialog text is compared whole, so another line break
// here would fail the two bad-component cases.
const QString kTextoDispositivo = QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!");

// Puts the name between quotes exactly as given, so an empty name is expected to show as "" and a
// path as the full path.
QString textoPorta(const QString &porta)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.").arg(porta);
}

// A reader on COM1 at 9600 8N1 without framing strings.
TParametrizacaoPeriferico leitorSerial()
{
    // Returned by value, so a test or table case can change one field without the next one seeing
    // it.
    TParametrizacaoPeriferico p;
    // With this flag false the set-up takes its values from PORT.INI, or leaves the port as it is
    // when there is no such file, and the fields below would not reach the port.
    p.Parametrizado = true;
    p.TipoLeitor = QStringLiteral("S");
    p.PortaComunicacaoLeitor = QStringLiteral("COM1");
    p.BitsSegundosLeitor = 9600;
    p.BitsDadosLeitor = 8;
    p.BitsParadaLeitor = 1.0;
    p.ParidadeLeitor = ppNenhum;
    p.ControleFluxoLeitor = cfNenhum;
    return p;
}

// Gives each test its own pseudo-terminal, temporary folder and port map. The test holds the
// master end and plays the reader, while COM1 maps to the slave path that the code under test
// opens. The environment variable and the port map belong to the whole process, so both are saved
// first and put back afterwards.
class ReaderPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope
        // with a set-up that stopped half way.
        ASSERT_TRUE(m_tmp.isValid());
        // qgetenv gives a null array when the variable is not set and an empty one when it is set
        // to nothing. TearDown relies on that difference.
        m_oldTmpDir = qgetenv("TMPDIR");
        // Qt takes its temporary path from TMPDIR, so the PALMORIX folder and PORT.INI land inside
        // m_tmp and nothing carries over from one test to the next.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        m_savedMap = portMap();
        portMap().clear();

        // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
        // O_CLOEXEC keeps the master out of child processes such as flock, which would otherwise
        // hold this end open after the test closes it.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        // grantpt and unlockpt have to come before the slave is opened: a locked slave refuses to
        // open.
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        // ptsname returns a static buffer that a later call may overwrite, so the path is copied
        // at once.
        m_slave = QFile::decodeName(::ptsname(m_master));
        portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, m_slave, {}});
    }

    void TearDown() override
    {
        // The descriptor is -1 when posix_openpt failed or when a test has already closed the
        // master. Closing an old number again could hit a descriptor opened since.
        if (m_master >= 0) ::close(m_master);
        portMap() = m_savedMap;
        // isNull rather than isEmpty: a TMPDIR that was set but empty is restored as empty, not
        // removed.
        if (m_oldTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmpDir);
    }

    // Plays the reader by writing on the master end; the bytes become input on the slave. A short
    // write counts as a failure. The ASSERT leaves this helper but not the calling test, which
    // goes on with the failure recorded.
    void send(const QByteArray &data)
    {
        ASSERT_EQ(::write(m_master, data.constData(), size_t(data.size())), data.size());
    }

    QString portIni() const { return m_tmp.path() + QStringLiteral("/PALMORIX/PORT.INI"); }

    QTemporaryDir m_tmp;
    QByteArray m_oldTmpDir;
    PortMap m_savedMap;
    // -1 means no open descriptor; whoever closes the master early must set it back to this.
    int m_master = -1;
    QString m_slave;
    // Stands in for the message boxes: what would be shown is collected in shown, where tests
    // check that a warning came or that none did.
    ScriptedDialogs m_dialogs;
};

// Follows a badge from the parameter row to the packet signal: the row is loaded, the port is set
// up from it, a beforeOpen handler changes the terminator, and bytes are then sent in awkward
// pieces.
TEST_F(ReaderPort, DeliversEachFramedBadgeOnceWhateverTheChunking)
{
    TestStore store(false);
    // The port name is stored in lower case on purpose: the port is later expected to report COM1.
    store.exec(QStringLiteral(
        "INSERT INTO TORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, PORTA_LEITOR, "
        "TIPO_LEITOR, STRING_INICIO_LEITOR, STRING_FIM_LEITOR, BITS_SEGUNDOS_LEITOR, BITS_DADOS_LEITOR, "
        "BITS_PARADA_LEITOR, PARIDADE_LEITOR, CONTROLE_FLUXO_LEITOR, TERMINAL_SEM_PORTA_SERIAL) "
        "VALUES (1, 1, 'LEITOR01', 'com1', 'S', '#', '$', 19200, 8, 1, 'ímpar', 'nenhum', 0)"));
    TParametrizacaoPeriferico params;
    CarregarParametrizacaoPeriferico(store.db(), 1, QStringLiteral("LEITOR01"), params);
    // Kept to show that the set-up leaves the caller's parameters unchanged.
    const TParametrizacaoPeriferico copia = params;

    ComPort port;
    DataPacket packet;
    QStringList events;
    // The station's wiring: before the port opens, packets end at CR LF.
    QObject::connect(&port, &ComPort::beforeOpen, [&] {
        // Records the framing strings at the moment of the signal. "beforeOpen # $" proves that
        // the row's strings are already in place by then, so a handler can still replace them
        // without being overwritten.
        events << QStringLiteral("beforeOpen %1 %2").arg(packet.startString(), packet.stopString());
        packet.setStopString(QStringLiteral("\r\n"));
    });
    QObject::connect(&port, &ComPort::afterOpen, [&] { events << QStringLiteral("afterOpen"); });
    QStringList packets;
    QObject::connect(&packet, &DataPacket::packet, [&](const QString &t) { packets << t; });

    ASSERT_TRUE(ConfigurarPortaLeitor(&port, &packet, params, m_dialogs));
    EXPECT_TRUE(m_dialogs.shown.empty());
    EXPECT_EQ(params, copia);
    EXPECT_TRUE(port.connected());
    EXPECT_EQ(port.port(), QStringLiteral("COM1"));
    EXPECT_EQ(packet.comPort(), &port);
    EXPECT_EQ(events, (QStringList{QStringLiteral("beforeOpen # $"), QStringLiteral("afterOpen")}));
    EXPECT_EQ(packet.startString(), QStringLiteral("#"));
    EXPECT_EQ(packet.stopString(), QStringLiteral("\r\n"));

    // The device runs at the configured speed.
    termios tio{};
    // Asks the open descriptor itself, since the port object's own properties would not show
    // whether the speed reached the device.
    ASSERT_EQ(::tcgetattr(int(port.serialPort()->handle()), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), speed_t(B19200));

    // The cuts fall inside the start of a badge, its digits and the CR LF pair. "#00", "012024091"
    // and "6A$\r" followed by "\n" make 000120240916A$; the $ stays because CR LF has replaced it
    // as terminator. "noise" and "tail" come before a # and are dropped. The # of badge 0005
    // arrives with the end of 0004.
    const QList<QByteArray> chunks = {"\x02noise#00", "012024091", "6A$\r", "\n#0002202409", "16B\r\n#0003", "20240916A",
                                      "\r", "\n", "tail#0004\r\n#", "0005\r\n"};
    for (const QByteArray &c : chunks) {
        send(c);
        // Runs the event loop between writes so the port can read each piece by itself; without
        // the pause several could arrive joined and the cuts would test nothing.
        QTest::qWait(5);
    }
    const QStringList expected = {QStringLiteral("000120240916A$"), QStringLiteral("000220240916B"),
                                  QStringLiteral("000320240916A"), QStringLiteral("0004"), QStringLiteral("0005")};
    // Waits for at least the expected number, so a surplus packet does not end in a timeout but in
    // the comparison below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return packets.size() >= expected.size(); }, 5000));
    // Leaves time for a late duplicate to turn up before the exact comparison.
    QTest::qWait(50);
    EXPECT_EQ(packets, expected);

    FecharPorta(&port);
    EXPECT_FALSE(port.connected());
}

// Each case changes one parameter and then checks all five port properties, so a value that spills
// over into another setting is caught too.
TEST_F(ReaderPort, ValueTablesProgramThePort)
{
    using P = TParametrizacaoPeriferico;
    struct Case {
        const char *name;
        // Applied after the speed and data bits have been zeroed, so a case that sets neither
        // expects the port's starting values for both.
        std::function<void(P &)> set;
        BaudRate baud;
        DataBits data;
        StopBits stop;
        Parity parity;
        FlowControl flow;
    };
    // The port starts at 57600, 6 data bits; "leave" cases keep those.
    const auto B = BaudRate::br57600;
    const auto D = DataBits::dbSix;
    // These three are what leitorSerial asks for, not what the port starts with (two stop bits,
    // space parity, software flow), so finding them afterwards shows that they were written.
    const auto S1 = StopBits::sbOneStopBit;
    const auto N = Parity::prNone;
    const auto F = FlowControl::fcNone;
    const Case cases[] = {
        {"2400", [](P &p) { p.BitsSegundosLeitor = 2400; }, BaudRate::br2400, D, S1, N, F},
        {"4800", [](P &p) { p.BitsSegundosLeitor = 4800; }, BaudRate::br4800, D, S1, N, F},
        {"9600", [](P &p) { p.BitsSegundosLeitor = 9600; }, BaudRate::br9600, D, S1, N, F},
        {"14400", [](P &p) { p.BitsSegundosLeitor = 14400; }, BaudRate::br14400, D, S1, N, F},
        {"19200", [](P &p) { p.BitsSegundosLeitor = 19200; }, BaudRate::br19200, D, S1, N, F},
        {"38400", [](P &p) { p.BitsSegundosLeitor = 38400; }, BaudRate::br38400, D, S1, N, F},
        {"115200 leaves the rate", [](P &p) { p.BitsSegundosLeitor = 115200; }, B, D, S1, N, F},
        {"1200 leaves the rate", [](P &p) { p.BitsSegundosLeitor = 1200; }, B, D, S1, N, F},
        {"0 leaves the rate", [](P &p) { p.BitsSegundosLeitor = 0; }, B, D, S1, N, F},
        {"5 data bits", [](P &p) { p.BitsDadosLeitor = 5; }, B, DataBits::dbFive, S1, N, F},
        {"7 data bits", [](P &p) { p.BitsDadosLeitor = 7; }, B, DataBits::dbSeven, S1, N, F},
        {"8 data bits", [](P &p) { p.BitsDadosLeitor = 8; }, B, DataBits::dbEight, S1, N, F},
        {"9 data bits leave them", [](P &p) { p.BitsDadosLeitor = 9; }, B, D, S1, N, F},
        {"2 stop bits", [](P &p) { p.BitsParadaLeitor = 2.0; }, B, D, StopBits::sbTwoStopBits, N, F},
        {"0 stop bits give two", [](P &p) { p.BitsParadaLeitor = 0.0; }, B, D, StopBits::sbTwoStopBits, N, F},
        {"1.2 stop bits give two", [](P &p) { p.BitsParadaLeitor = 1.2; }, B, D, StopBits::sbTwoStopBits, N, F},
        {"even parity", [](P &p) { p.ParidadeLeitor = ppPar; }, B, D, S1, Parity::prEven, F},
        {"odd parity", [](P &p) { p.ParidadeLeitor = ppImpar; }, B, D, S1, Parity::prOdd, F},
        {"mark parity", [](P &p) { p.ParidadeLeitor = ppMarca; }, B, D, S1, Parity::prMark, F},
        {"space parity", [](P &p) { p.ParidadeLeitor = ppEspaco; }, B, D, S1, Parity::prSpace, F},
        {"hardware flow", [](P &p) { p.ControleFluxoLeitor = cfHardware; }, B, D, S1, N, FlowControl::fcHardware},
        {"software flow", [](P &p) { p.ControleFluxoLeitor = cfSoftware; }, B, D, S1, N, FlowControl::fcSoftware},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        P params = leitorSerial();
        // Zero is not among the accepted speeds or data bits, so the port keeps its own. For
        // example, the "even parity" case ends at 57600 and 6 data bits with only the parity taken
        // from its setter.
        params.BitsSegundosLeitor = 0;
        params.BitsDadosLeitor = 0;
        c.set(params);
        ComPort port;
        port.setBaudRate(BaudRate::br57600);
        port.setDataBits(DataBits::dbSix);
        port.setStopBits(StopBits::sbTwoStopBits);
        port.setParity(Parity::prSpace);
        port.setFlowControl(FlowControl::fcSoftware);
        DataPacket packet;
        // A pseudo-terminal does not take every setting; the set-up still opens it.
        EXPECT_TRUE(ConfigurarPortaLeitor(&port, &packet, params, m_dialogs));
        EXPECT_TRUE(port.connected());
        EXPECT_EQ(port.baudRate(), c.baud);
        EXPECT_EQ(port.dataBits(), c.data);
        EXPECT_EQ(port.stopBits(), c.stop);
        EXPECT_EQ(port.parity(), c.parity);
        EXPECT_EQ(port.flowControl(), c.flow);
        // All cases share one pseudo-terminal, and a device held by another port is refused, so it
        // has to be free before the next case.
        port.close();
    }
    // The dialogs are not cleared inside the loop, so this covers all cases together: 0 and 1.2
    // stop bits become two without a warning, unlike 1.5 in the next test.
    EXPECT_TRUE(m_dialogs.shown.empty());
}

// What the device itself was set to, read back from the pseudo-terminal's own side (not the
// values the port object was asked for). A pseudo-terminal keeps 8 data bits and clears the
// parity enable bit whatever it is told, so parity shows in the odd and mark bits, and even and
// space parity and fewer data bits are not asked of it here.
TEST_F(ReaderPort, DeviceTakesTheSettings)
{
    using P = TParametrizacaoPeriferico;
    struct Case {
        const char *name;
        std::function<void(P &)> set;
        // Bits in a Set mask must be on and bits in a Clear mask must be off afterwards; a bit in
        // neither is not checked. The 2 stop bits case, for example, says nothing about flow
        // control.
        tcflag_t cflagSet, cflagClear, iflagSet, iflagClear;
        bool warned; // the 1.5 stop bits warning naming the port
    };
    // PARODD alone means odd and PARODD with CMSPAR means mark, so both bits are needed to tell
    // the two apart.
    const tcflag_t parity = PARODD | CMSPAR;
    const Case cases[] = {
        {"8N1", [](P &) {}, CS8, CSTOPB | parity | CRTSCTS, 0, IXON | IXOFF, false},
        {"2 stop bits", [](P &p) { p.BitsParadaLeitor = 2.0; }, CS8 | CSTOPB, parity, 0, 0, false},
        {"1.5 stop bits: two, with a warning", [](P &p) { p.BitsParadaLeitor = 1.5; }, CS8 | CSTOPB, parity, 0, 0, true},
        {"odd parity", [](P &p) { p.ParidadeLeitor = ppImpar; }, CS8 | PARODD, CMSPAR | CSTOPB, 0, 0, false},
        {"mark parity", [](P &p) { p.ParidadeLeitor = ppMarca; }, CS8 | PARODD | CMSPAR, CSTOPB, 0, 0, false},
        {"hardware flow", [](P &p) { p.ControleFluxoLeitor = cfHardware; }, CS8 | CRTSCTS, 0, 0, IXON | IXOFF, false},
        {"software flow", [](P &p) { p.ControleFluxoLeitor = cfSoftware; }, CS8, CRTSCTS, IXON | IXOFF, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The warned case expects exactly one dialog, so earlier ones must not be counted.
        m_dialogs.shown.clear();
        P params = leitorSerial();
        c.set(params);
        ComPort port;
        // Start from other settings, so that each value is seen to arrive.
        port.setStopBits(c.cflagSet & CSTOPB ? StopBits::sbOneStopBit : StopBits::sbTwoStopBits);
        port.setParity(c.cflagSet & PARODD ? Parity::prNone : Parity::prOdd);
        // Software flow shows in iflag, not cflag, so both masks are tested. The 8N1 case starts
        // from two stop bits, odd parity and hardware flow, and the set-up has to undo all three.
        port.setFlowControl(c.cflagSet & CRTSCTS || c.iflagSet ? FlowControl::fcNone : FlowControl::fcHardware);
        DataPacket packet;
        ASSERT_TRUE(ConfigurarPortaLeitor(&port, &packet, params, m_dialogs));
        termios tio{};
        // On Linux the master end reports the settings of the slave, so this reads what the port's
        // own descriptor has set.
        ASSERT_EQ(::tcgetattr(m_master, &tio), 0);
        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        // CSIZE is a field of several bits, compared whole just above, so it is taken out here and
        // the single flags remain. For CS8 | CSTOPB this checks CSTOPB.
        EXPECT_EQ(tio.c_cflag & (c.cflagSet & ~CSIZE), c.cflagSet & ~CSIZE);
        EXPECT_EQ(tio.c_cflag & c.cflagClear, tcflag_t(0));
        EXPECT_EQ(tio.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(tio.c_iflag & c.iflagClear, tcflag_t(0));
        if (c.warned) {
            // Must be an ASSERT: the lines below index the first dialog.
            ASSERT_EQ(m_dialogs.shown.size(), 1u);
            EXPECT_EQ(m_dialogs.shown[0].caption, kCaptionAdvertencia);
            EXPECT_EQ(m_dialogs.shown[0].text, kSemUmEMeioStopBits.arg(QStringLiteral("COM1")));
            EXPECT_TRUE(m_dialogs.shown[0].text.contains(QLatin1String("\"COM1\"")));
            EXPECT_EQ(port.stopBits(), StopBits::sbTwoStopBits);
        } else {
            EXPECT_TRUE(m_dialogs.shown.empty());
        }
        port.close();
    }
}

// A round trip: one port is set up from parameters and closed, which writes PORT.INI, and a second
// port without parameters has to come up with the same settings.
TEST_F(ReaderPort, PortIniWrittenOnCloseIsReadBackWhenTheRowIsMissing)
{
    // Only COM2 exists: a port that reopens proves the name came from the file.
    portMap().clear();
    portMap().set(QStringLiteral("COM2"), {PortTarget::Kind::Device, m_slave, {}});

    TParametrizacaoPeriferico params = leitorSerial();
    params.PortaComunicacaoLeitor = QStringLiteral("COM2");
    params.BitsSegundosLeitor = 38400;
    params.BitsDadosLeitor = 7;
    params.BitsParadaLeitor = 2.0;
    params.ParidadeLeitor = ppPar;
    params.ControleFluxoLeitor = cfHardware;
    {
        // The scope ends the first port before the second one opens the same device.
        ComPort port;
        DataPacket packet;
        ASSERT_TRUE(ConfigurarPortaLeitor(&port, &packet, params, m_dialogs));
        EXPECT_FALSE(QFile::exists(portIni())); // nothing was connected before
        FecharPorta(&port);
        EXPECT_FALSE(port.connected());
    }
    ASSERT_TRUE(QFile::exists(portIni()));

    TestStore store(false);
    TParametrizacaoPeriferico semLinha;
    CarregarParametrizacaoPeriferico(store.db(), 1, QStringLiteral("SEM_LINHA"), semLinha);
    // A station without a row leaves the flag false, which is what sends the set-up to the file.
    ASSERT_FALSE(semLinha.Parametrizado);

    ComPort port; // starts on COM1 at 9600 8N1
    DataPacket packet;
    ASSERT_TRUE(ConfigurarPortaLeitor(&port, &packet, semLinha, m_dialogs));
    EXPECT_TRUE(m_dialogs.shown.empty());
    EXPECT_TRUE(port.connected());
    // The name and all five settings differ from the port's defaults, so none of these can pass
    // without the file having been read.
    EXPECT_EQ(port.port(), QStringLiteral("COM2"));
    EXPECT_EQ(port.baudRate(), BaudRate::br38400);
    EXPECT_EQ(port.dataBits(), DataBits::dbSeven);
    EXPECT_EQ(port.stopBits(), StopBits::sbTwoStopBits);
    EXPECT_EQ(port.parity(), Parity::prEven);
    EXPECT_EQ(port.flowControl(), FlowControl::fcHardware);
}

TEST_F(ReaderPort, MissingPortIniKeepsThePortAsItIs)
{
    TParametrizacaoPeriferico semLinha; // Parametrizado false
    ComPort port;
    // Different from the default 9600, so a port that was reset to its defaults would be noticed.
    port.setBaudRate(BaudRate::br4800);
    DataPacket packet;
    EXPECT_TRUE(ConfigurarPortaLeitor(&port, &packet, semLinha, m_dialogs));
    EXPECT_EQ(port.port(), QStringLiteral("COM1"));
    EXPECT_EQ(port.baudRate(), BaudRate::br4800);
}

// The second set-up finds the port open: it saves the settings in use, closes once, and opens
// again with the new ones.
TEST_F(ReaderPort, ReconfiguringAnOpenPortSavesItThenReopensWithTheNewSettings)
{
    ComPort port;
    DataPacket packet;
    int opens = 0, closes = 0;
    QObject::connect(&port, &ComPort::afterOpen, [&] { ++opens; });
    QObject::connect(&port, &ComPort::afterClose, [&] { ++closes; });

    TParametrizacaoPeriferico params = leitorSerial();
    params.BitsSegundosLeitor = 19200;
    ASSERT_TRUE(ConfigurarPortaLeitor(&port, &packet, params, m_dialogs));
    params.BitsSegundosLeitor = 38400;
    ASSERT_TRUE(ConfigurarPortaLeitor(&port, &packet, params, m_dialogs));

    EXPECT_EQ(opens, 2);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(port.connected());
    EXPECT_EQ(port.baudRate(), BaudRate::br38400);
    QSettings ini(portIni(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("ComPort/Port")).toString(), QStringLiteral("COM1"));
    // The file holds the speed from before the change. Saving after the new values were applied
    // would give 38400 here.
    EXPECT_EQ(ini.value(QStringLiteral("ComPort/BaudRate")).toInt(), 19200);
}

// Each case is refused for a different reason, yet must end alike: false, a closed port and one
// warning. A device that exists but is held gets the same text as a missing one.
TEST_F(ReaderPort, BadPortsAndComponentsGiveTheWarningAndFalse)
{
    struct Case {
        const char *name;
        QString porta;
        // Left empty by cases that need no preparation; the loop tests for that, as calling an
        // empty std::function throws.
        std::function<void()> arrange; // may hold the device; returns nothing
        bool serialComponent;
        bool nullComponent;
        QString texto;
    };
    // Declared outside the table because the arrange lambdas capture it by reference and the loop
    // closes it after each case.
    int held = -1;
    ComPort outro;
    const Case cases[] = {
        {"not a serial component", QStringLiteral("COM1"), {}, false, false, kTextoDispositivo},
        {"no component", QStringLiteral("COM1"), {}, false, true, kTextoDispositivo},
        {"name not in the map", QStringLiteral("COM7"), {}, true, false, textoPorta(QStringLiteral("COM7"))},
        {"empty name", QString(), {}, true, false, textoPorta(QString())},
        {"name that is a path", m_slave, {}, true, false, textoPorta(m_slave)},
        {"mapped device missing", QStringLiteral("COM3"),
         [] { portMap().set(QStringLiteral("COM3"), {PortTarget::Kind::Device, QStringLiteral("/dev/cf-none"), {}}); },
         true, false, textoPorta(QStringLiteral("COM3"))},
        {"mapped to a print queue", QStringLiteral("COM4"),
         [] { portMap().set(QStringLiteral("COM4"), {PortTarget::Kind::Cups, {}, QStringLiteral("zebra")}); }, true,
         false, textoPorta(QStringLiteral("COM4"))},
        {"held under a lock by another descriptor", QStringLiteral("COM1"),
         [&] {
             held = ::open(QFile::encodeName(m_slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
             // A flock lock belongs to the open file description, so a second open of the device
             // conflicts with it even within the same process. LOCK_NB makes a failure show at
             // once instead of blocking the test.
             ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
         },
         true, false, textoPorta(QStringLiteral("COM1"))},
        {"held exclusive by another descriptor", QStringLiteral("COM1"),
         [&] {
             held = ::open(QFile::encodeName(m_slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
             // After TIOCEXCL the kernel answers further opens with EBUSY, except for a process
             // with administrator capability.
             ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);
         },
         true, false, textoPorta(QStringLiteral("COM1"))},
        {"held by another port of this module", QStringLiteral("COM1"), [&] { outro.open(); }, true, false,
         textoPorta(QStringLiteral("COM1"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without a PALMORIX folder; otherwise the check at the end of the loop
        // would pass on one left by the case before.
        QDir(m_tmp.path()).removeRecursively();
        QDir().mkpath(m_tmp.path());
        m_dialogs.clear();
        if (c.arrange) c.arrange();

        ComPort port;
        QObject plain;
        QObject *component = c.nullComponent ? nullptr : c.serialComponent ? static_cast<QObject *>(&port) : &plain;
        TParametrizacaoPeriferico params = leitorSerial();
        params.PortaComunicacaoLeitor = c.porta;
        DataPacket packet;
        EXPECT_FALSE(ConfigurarPortaLeitor(component, &packet, params, m_dialogs));
        EXPECT_FALSE(port.connected());
        ASSERT_EQ(m_dialogs.shown.size(), 1u);
        EXPECT_EQ(m_dialogs.shown[0].kind, QStringLiteral("warning"));
        EXPECT_EQ(m_dialogs.shown[0].caption, QStringLiteral(".:: Advertência ::."));
        EXPECT_EQ(m_dialogs.shown[0].text, c.texto);
        // The temporary folder is made before anything is checked.
        EXPECT_TRUE(QFileInfo(m_tmp.path() + QStringLiteral("/PALMORIX")).isDir());

        // Every hold is released before the next case, which would otherwise be refused for the
        // wrong reason.
        if (held >= 0) ::close(held);
        held = -1;
        outro.close();
    }
    // Once released, the port is there again.
    EXPECT_TRUE(PortaExiste(QStringLiteral("COM1")));
}

TEST_F(ReaderPort, DeviceHeldByAnotherProcessCountsAsAbsent)
{
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty()) GTEST_SKIP() << "flock(1) is not installed";
    QProcess holder;
    // -o: the lock stays with flock itself, not with the command it runs.
    holder.start(flock, {QStringLiteral("-o"), m_slave, QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted());
    // waitForStarted tells that flock is running, not that it has the lock yet, so the port is
    // polled until it counts as absent.
    ASSERT_TRUE(QTest::qWaitFor([] { return !PortaExiste(QStringLiteral("COM1")); }, 5000));

    ComPort port;
    DataPacket packet;
    EXPECT_FALSE(ConfigurarPortaLeitor(&port, &packet, leitorSerial(), m_dialogs));
    EXPECT_FALSE(port.connected());
    EXPECT_EQ(m_dialogs.texts(QStringLiteral("warning")), QStringList{textoPorta(QStringLiteral("COM1"))});

    // Kills flock, not the sleep it started. Since sleep does not hold the locked descriptor, the
    // lock need not wait for its 30 seconds to pass.
    holder.kill();
    holder.waitForFinished();
    // The lock goes with the holder's last open file, which a loaded machine may close a moment later.
    EXPECT_TRUE(QTest::qWaitFor([] { return PortaExiste(QStringLiteral("COM1")); }, 5000));
}

// These cases get past the existence check and fail later, where the caller gets false and no
// dialog.
TEST_F(ReaderPort, FailureToAttachOrOpenGivesFalseWithoutAMessage)
{
    // A regular file exists and can be opened, so it counts as a present port, but it does not
    // accept serial settings.
    QFile plainFile(m_tmp.path() + QStringLiteral("/not-a-tty"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    portMap().set(QStringLiteral("COM2"), {PortTarget::Kind::Device, plainFile.fileName(), {}});

    struct Case { const char *name; QString porta; bool withPacket; };
    const Case cases[] = {
        {"device that is not a serial port", QStringLiteral("COM2"), true},
        {"no data packet", QStringLiteral("COM1"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ComPort port;
        DataPacket packet;
        TParametrizacaoPeriferico params = leitorSerial();
        params.PortaComunicacaoLeitor = c.porta;
        // Makes sure the failure below comes from attaching or opening, not from a missing port.
        EXPECT_TRUE(PortaExiste(c.porta));
        EXPECT_FALSE(ConfigurarPortaLeitor(&port, c.withPacket ? &packet : nullptr, params, m_dialogs));
        EXPECT_FALSE(port.connected());
        EXPECT_TRUE(m_dialogs.shown.empty());
    }
}

TEST_F(ReaderPort, PortClosesWhenTheOtherEndGoesAway)
{
    ComPort port;
    DataPacket packet;
    bool closed = false;
    QObject::connect(&port, &ComPort::afterClose, [&] { closed = true; });
    ASSERT_TRUE(ConfigurarPortaLeitor(&port, &packet, leitorSerial(), m_dialogs));
    ::close(m_master);
    // Tells TearDown that the master is already closed.
    m_master = -1;
    // The hang-up reaches the port through the event loop, which qWaitFor keeps running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !port.connected(); }, 5000));
    EXPECT_TRUE(closed);
}

TEST_F(ReaderPort, SavesSettingsWhereAsked)
{
    ComPort port;
    // This port is never opened and COM9 is not in the map: saving needs neither.
    port.setPort(QStringLiteral("COM9"));
    // An empty or blank folder stands for the temporary one; any other is joined to the file name
    // as it is, so the caller supplies the final separator.
    struct Case { QString pasta; QString arquivo; QString caminho; };
    const QString dir = m_tmp.path();
    const Case cases[] = {
        {QString(), QStringLiteral("A.INI"), dir + QStringLiteral("/PALMORIX/A.INI")},
        {QStringLiteral("  "), QStringLiteral("B.INI"), dir + QStringLiteral("/PALMORIX/B.INI")},
        {dir + u'/', QStringLiteral("C.INI"), dir + QStringLiteral("/C.INI")},
        {dir + QStringLiteral("/x"), QStringLiteral("D.INI"), dir + QStringLiteral("/xD.INI")}, // no separator added
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caminho.toStdString());
        GravarConfiguracaoPorta(&port, c.pasta, c.arquivo);
        EXPECT_EQ(QSettings(c.caminho, QSettings::IniFormat).value(QStringLiteral("ComPort/Port")).toString(),
                  QStringLiteral("COM9"));
    }
    // A folder that does not exist: nothing written, nothing thrown.
    EXPECT_NO_THROW(GravarConfiguracaoPorta(&port, dir + QStringLiteral("/missing/"), QStringLiteral("E.INI")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/missing/E.INI")));
    // Not a serial component: nothing written.
    QObject plain;
    GravarConfiguracaoPorta(&plain, dir + u'/', QStringLiteral("F.INI"));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/F.INI")));
}

TEST_F(ReaderPort, TemporaryFolderIsUnderTheSystemTemporaryPath)
{
    const QString tmp = m_tmp.path();
    EXPECT_EQ(PastaTemporaria(), tmp + QStringLiteral("/PALMORIX/"));
    EXPECT_TRUE(QFileInfo(tmp + QStringLiteral("/PALMORIX")).isDir());
    // Created with its parents under a system path that exists.
    QDir().mkpath(tmp + QStringLiteral("/sys"));
    // Changed in the middle of the test to show that the path is looked up on each call and not
    // remembered from the first. TearDown restores it.
    qputenv("TMPDIR", QFile::encodeName(tmp + QStringLiteral("/sys")));
    QDir(tmp + QStringLiteral("/PALMORIX")).removeRecursively();
    EXPECT_EQ(PastaTemporaria(), tmp + QStringLiteral("/sys/PALMORIX/"));
    EXPECT_TRUE(QFileInfo(tmp + QStringLiteral("/sys/PALMORIX")).isDir());
    // No usable system path: the fixed folder.
    qputenv("TMPDIR", QFile::encodeName(tmp + QStringLiteral("/gone")));
    // Compares the returned text only; whether that folder exists is not checked, as it lies
    // outside the test's own folder.
    EXPECT_EQ(PastaTemporaria(), QStringLiteral("/var/tmp/TORVA/"));
}

} // namespace

// A device or a plain file (a printer port written as a file owned by lp) this user may not open:
// the message names the group that owns it and how root adds the user to it.
TEST(DeviceAccess, NamesTheGroupToJoin)
{
    EXPECT_EQ(cf::deviceAccessHint(QDir::tempPath()), QString()); // neither a device nor a file
    std::vector<gid_t> mine(64);
    const int n = ::getgroups(int(mine.size()), mine.data());
    // getgroups returns -1 on failure, for example when 64 entries are too few. qMax makes that an
    // empty list, since -1 as a size would be enormous.
    mine.resize(std::size_t(qMax(n, 0)));
    // The first entry of a folder that is of the kind and of a group this process is not in, if any.
    auto foreign = [&](const QString &folder, bool device) -> QString {
        // QDir::System is needed for device nodes to be listed, QDir::Files for regular files.
        // Subfolders are not searched.
        for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::System | QDir::Files)) {
            struct stat st {};
            // stat follows symbolic links, so the target's kind and group count. Group 0 is passed
            // over, as is a group without a name entry, which lets the later getgrgid result be
            // used without a null check. Permission bits play no part in the choice.
            if (::stat(QFile::encodeName(f.filePath()).constData(), &st) != 0 ||
                (device ? !S_ISCHR(st.st_mode) : !S_ISREG(st.st_mode)) || st.st_gid == 0 ||
                std::find(mine.begin(), mine.end(), st.st_gid) != mine.end() || !::getgrgid(st.st_gid))
                continue;
            return f.filePath();
        }
        return {};
    };
    // Counts the folders that offered a candidate, so that a machine with none skips the test
    // rather than passing with nothing checked.
    int tried = 0;
    for (const auto &[folder, device] : {std::pair{QStringLiteral("/dev"), true}, std::pair{QStringLiteral("/etc"), false}}) {
        const QString path = foreign(folder, device);
        if (path.isEmpty()) continue;
        ++tried;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // getgrgid returns static storage, so the name is copied before the hint is built, which
        // may look up groups itself.
        const QString name = QString::fromLocal8Bit(::getgrgid(st.st_gid)->gr_name);
        const QString hint = cf::deviceAccessHint(path);
        // For a device of group dialout the start reads " (the device belongs to the group
        // dialout: as root, add the user to it with usermod -aG dialout ". The user name that
        // follows depends on who runs the test, so only the text on either side of it is compared.
        EXPECT_TRUE(hint.startsWith(QStringLiteral(" (the %1 belongs to the group %2: as root, add the user to it with "
                                                   "usermod -aG %2 ")
                                        .arg(device ? QStringLiteral("device") : QStringLiteral("file"), name)))
            << hint.toStdString();
        EXPECT_TRUE(hint.endsWith(QLatin1String(", then log out and in again)"))) << hint.toStdString();
        EXPECT_FALSE(hint.contains(QLatin1String("sudo"))) << hint.toStdString();
    }
    if (tried == 0) GTEST_SKIP() << "no device or file of another group in /dev or /etc";
}
