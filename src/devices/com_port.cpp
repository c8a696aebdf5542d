#include "devices/com_port.h"

#include "db/errors.h"
#include "devices/port_map.h"
#include "shell/stage_trace.h"

#include <QPointer>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#endif

namespace cf {

namespace {

QSerialPort::DataBits toQt(DataBits b)
{
    switch (b) {
    case DataBits::dbFive: return QSerialPort::Data5;
    case DataBits::dbSix: return QSerialPort::Data6;
    case DataBits::dbSeven: return QSerialPort::Data7;
    case DataBits::dbEight: break;
    }
    return QSerialPort::Data8;
}

QSerialPort::StopBits toQt(StopBits b)
{
    switch (b) {
    case StopBits::sbOneStopBit: return QSerialPort::OneStop;
    case StopBits::sbOne5StopBits: return QSerialPort::OneAndHalfStop;
    case StopBits::sbTwoStopBits: break;
    }
    return QSerialPort::TwoStop;
}

QSerialPort::Parity toQt(Parity p)
{
    switch (p) {
    case Parity::prNone: return QSerialPort::NoParity;
    case Parity::prOdd: return QSerialPort::OddParity;
    case Parity::prEven: return QSerialPort::EvenParity;
    case Parity::prMark: return QSerialPort::MarkParity;
    case Parity::prSpace: break;
    }
    return QSerialPort::SpaceParity;
}

QSerialPort::FlowControl toQt(FlowControl f)
{
    switch (f) {
    case FlowControl::fcNone: return QSerialPort::NoFlowControl;
    case FlowControl::fcHardware: return QSerialPort::HardwareControl;
    case FlowControl::fcSoftware: break;
    }
    return QSerialPort::SoftwareControl;
}

} // namespace

ComPort::ComPort(QObject *parent) : QObject(parent), m_serial(new QSerialPort(this))
{
    connect(m_serial, &QSerialPort::readyRead, this, &ComPort::readAvailable);
    // A device that goes away (a reader unplugged, the other end of a pseudo-terminal closed)
    // keeps the read notifier firing with errors: close the port on the next turn of the loop.
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError) return;
        QMetaObject::invokeMethod(
            this,
            [this, why = m_serial->errorString()] {
                if (!connected()) return;
                close();
                emit lost(why);
            },
            Qt::QueuedConnection);
    });
}

ComPort::~ComPort()
{
    if (m_serial->isOpen()) m_serial->close();
}

void ComPort::setPort(const QString &name) { m_port = name; }

void ComPort::setBaudRate(BaudRate rate)
{
    m_baudRate = rate;
    if (connected()) m_serial->setBaudRate(qint32(rate));
}

void ComPort::setDataBits(DataBits bits)
{
    m_dataBits = bits;
    if (connected()) m_serial->setDataBits(toQt(bits));
}

void ComPort::setStopBits(StopBits bits)
{
    m_stopBits = bits;
    if (connected()) m_serial->setStopBits(toQt(bits));
}

void ComPort::setParity(Parity parity)
{
    m_parity = parity;
    if (connected()) m_serial->setParity(toQt(parity));
}

void ComPort::setFlowControl(FlowControl flow)
{
    m_flowControl = flow;
    if (connected()) m_serial->setFlowControl(toQt(flow));
}

bool ComPort::connected() const { return m_serial->isOpen(); }

void ComPort::setConnected(bool on)
{
    if (on)
        open();
    else
        close();
}

void ComPort::apply()
{
    m_serial->setBaudRate(qint32(m_baudRate));
    m_serial->setDataBits(toQt(m_dataBits));
    m_serial->setStopBits(toQt(m_stopBits));
    m_serial->setParity(toQt(m_parity));
    m_serial->setFlowControl(toQt(m_flowControl));
}

void ComPort::open()
{
    if (connected()) return;
    emit beforeOpen();

    const auto target = portMap().resolve(m_port);
    if (!target || target->kind != PortTarget::Kind::Device)
        throw Error(QStringLiteral("Port \"%1\" is not a configured serial port").arg(m_port));

    m_serial->setPortName(target->path);
    // Set before open: QSerialPort applies them as it opens and keeps what the device takes.
    apply();
    m_serial->clearError();
    if (!m_serial->open(QIODevice::ReadWrite))
        throw Error(
            QStringLiteral("Cannot open port \"%1\": %2%3")
                .arg(m_port, m_serial->errorString(),
                     m_serial->error() == QSerialPort::PermissionError ? deviceAccessHint(target->path) : QString()));

#ifdef Q_OS_UNIX
    // QSerialPort marks the device exclusive (TIOCEXCL), which does not bind a privileged
    // process; an advisory lock on the descriptor keeps out every other opener that checks.
    if (::flock(int(m_serial->handle()), LOCK_EX | LOCK_NB) != 0) {
        m_serial->close();
        throw Error(QStringLiteral("Port \"%1\" is in use").arg(m_port));
    }
#endif
    m_serial->setDataTerminalReady(m_dtr);
    m_serial->setRequestToSend(m_rts);
    m_serial->clearError();
    emit afterOpen();
}

void ComPort::close()
{
    if (!connected()) return;
    emit beforeClose();
    m_serial->close();
    m_serial->clearError();
    emit afterClose();
}

void ComPort::clearBuffer(bool input, bool output)
{
    if (!connected()) return;
    QSerialPort::Directions d;
    if (input) d |= QSerialPort::Input;
    if (output) d |= QSerialPort::Output;
    if (d) m_serial->clear(d);
}

bool ComPort::write(const QByteArray &data) { return connected() && m_serial->write(data) == data.size(); }

QSerialPort *ComPort::serialPort() const { return connected() ? m_serial : nullptr; }

void ComPort::readAvailable()
{
    CF_STAGE(Reader);
    // Bytes that came in while a handler of the last chunk ran were buffered without a new
    // readyRead (the port does not signal inside its own handler): read until nothing is left.
    QPointer<QSerialPort> serial(m_serial);
    while (serial && serial->isOpen()) {
        const QByteArray data = serial->readAll();
        if (data.isEmpty()) break;
        emit rxBytes(data);
    }
}

} // namespace cf
