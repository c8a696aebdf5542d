#pragma once
// Serial port of a badge reader: QSerialPort on Linux (com_port.cpp), the Win32 serial API on
// Windows (com_port_win.cpp); the settings file in com_port_settings.cpp. The port is named by its port-map name
// ("COM1"); the device path comes from cf::portMap() when the port opens. Settings are kept
// as requested and applied when the port opens: a device that refuses one of them (a
// pseudo-terminal takes only none/odd/mark parity and 8 data bits) keeps what it accepts
// and the port still opens; the requested values stay readable and are what gets stored.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class QSerialPort;
class QTimer;

namespace cf {

enum class BaudRate : qint32 {
    br110 = 110,
    br300 = 300,
    br600 = 600,
    br1200 = 1200,
    br2400 = 2400,
    br4800 = 4800,
    br9600 = 9600,
    br14400 = 14400,
    br19200 = 19200,
    br38400 = 38400,
    br56000 = 56000,
    br57600 = 57600,
    br115200 = 115200,
    br128000 = 128000,
    br256000 = 256000
};
enum class DataBits : std::uint8_t { dbFive = 5, dbSix = 6, dbSeven = 7, dbEight = 8 };
enum class StopBits : std::uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class Parity : std::uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum class FlowControl : std::uint8_t { fcNone, fcHardware, fcSoftware };

// Which settings storeSettings() writes and loadSettings() reads.
enum StoredProp : unsigned {
    spPort = 1u << 0,
    spBaudRate = 1u << 1,
    spDataBits = 1u << 2,
    spStopBits = 1u << 3,
    spParity = 1u << 4,
    spFlowControl = 1u << 5,
    spAll = 0x3Fu
};

class ComPort : public QObject {
    Q_OBJECT
public:
    explicit ComPort(QObject *parent = nullptr);
    ~ComPort() override;

    // Settings. Changing one while connected applies it at once, as far as the device accepts it.
    QString port() const { return m_port; }
    void setPort(const QString &name);
    BaudRate baudRate() const { return m_baudRate; }
    void setBaudRate(BaudRate rate);
    DataBits dataBits() const { return m_dataBits; }
    void setDataBits(DataBits bits);
    StopBits stopBits() const { return m_stopBits; }
    void setStopBits(StopBits bits);
    Parity parity() const { return m_parity; }
    void setParity(Parity parity);
    FlowControl flowControl() const { return m_flowControl; }
    void setFlowControl(FlowControl flow);
    // Modem lines set when the port opens (best effort: a pseudo-terminal has none).
    bool dtr() const { return m_dtr; }
    void setDtr(bool on) { m_dtr = on; }
    bool rts() const { return m_rts; }
    void setRts(bool on) { m_rts = on; }
    unsigned storedProps() const { return m_storedProps; }
    void setStoredProps(unsigned props) { m_storedProps = props; }

    bool connected() const;
    void setConnected(bool on);

    // Runs beforeOpen, resolves the port name through the port map, opens the device for
    // exclusive use, then runs afterOpen. Throws cf::Error when the port cannot be opened
    // (name not in the map, device missing or held, device refuses to open); the port is
    // then closed. Opening a connected port does nothing.
    void open();
    // Closing a port that is not connected does nothing.
    void close();
    void clearBuffer(bool input, bool output);

    // Settings file in INI form ([ComPort] section). storeSettings throws cf::Error when the
    // file cannot be written; loadSettings leaves the settings alone for a missing file and
    // for keys it does not hold, skips values it does not know, and throws cf::Error for an
    // unreadable or malformed file.
    void storeSettings(const QString &iniFile) const;
    void loadSettings(const QString &iniFile);

    // Sends bytes to the device (feedback to a reader); false when not connected or refused.
    bool write(const QByteArray &data);

    // The underlying port while connected (nullptr otherwise, and always on Windows).
    QSerialPort *serialPort() const;

signals:
    void beforeOpen();
    void afterOpen();
    void beforeClose();
    void afterClose();
    // Every chunk of bytes as it arrives.
    void rxBytes(const QByteArray &data);
    // The device went away (unplugged, other end closed); the port has closed itself.
    void lost(const QString &why);

private:
    void apply();
    void readAvailable();
#ifdef Q_OS_WIN
    void lose(const QString &why);
#endif

    QString m_port = QStringLiteral("COM1");
    BaudRate m_baudRate = BaudRate::br9600;
    DataBits m_dataBits = DataBits::dbEight;
    StopBits m_stopBits = StopBits::sbOneStopBit;
    Parity m_parity = Parity::prNone;
    FlowControl m_flowControl = FlowControl::fcNone;
    bool m_dtr = false;
    bool m_rts = false;
    unsigned m_storedProps = spAll;
#ifdef Q_OS_WIN
    void *m_handle = nullptr; // the device's HANDLE while connected
    QTimer *m_poll = nullptr;
#else
    QSerialPort *m_serial = nullptr;
#endif
};

#ifdef Q_OS_WIN
// Why the serial device at path cannot be opened now (missing, held by another program); empty when it can.
QString serialDeviceProblem(const QString &path);
#endif

} // namespace cf
