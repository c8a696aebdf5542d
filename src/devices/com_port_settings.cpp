/*
 * Saves and restores the parameters of a ComPort in one group of an INI file. Both directions
 * consult m_storedProps, so a parameter whose bit is clear is neither written nor read. Stop bits,
 * parity and flow control are written as names taken from tables indexed by the enum value, and
 * reading searches the same tables to get the value back. Values read go through the port's
 * setters, and a missing or unrecognised entry leaves the current setting alone.
 */
#include "devices/com_port.h"

#include "db/errors.h"

#include <QFileInfo>
#include <QSettings>

// The reader port's settings file, the same for every platform's port.

namespace cf {

namespace {

const QString kGroup = QStringLiteral("ComPort");

// Names written to the settings file.
const QString kStopNames[] = {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
// The order is tied to the enum: storeSettings indexes with int(m_parity) and loadSettings casts
// the index it found, so "Even" at index 2 comes back as Parity(2). Reordering a table would
// change the meaning of existing files.
const QString kParityNames[] = {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                                QStringLiteral("Mark"), QStringLiteral("Space")};
const QString kFlowNames[] = {QStringLiteral("None"), QStringLiteral("Hardware"), QStringLiteral("Software")};

// Finds the position of value, ignoring case and surrounding blanks, or returns -1: " even " gives
// 2 in kParityNames.
template <size_t N>
int indexOf(const QString (&names)[N], const QString &value)
{
    for (size_t i = 0; i < N; ++i)
        if (names[i].compare(value.trimmed(), Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Takes 64 bits so that an oversized number from the file is compared whole, not cut down to
// something that looks like a listed rate.
bool knownBaudRate(qint64 rate)
{
    static const BaudRate all[] = {BaudRate::br110,    BaudRate::br300,    BaudRate::br600,   BaudRate::br1200,
                                   BaudRate::br2400,   BaudRate::br4800,   BaudRate::br9600,  BaudRate::br14400,
                                   BaudRate::br19200,  BaudRate::br38400,  BaudRate::br56000, BaudRate::br57600,
                                   BaudRate::br115200, BaudRate::br128000, BaudRate::br256000};
    for (BaudRate b : all)
        if (qint64(b) == rate) return true;
    return false;
}

} // namespace

void ComPort::storeSettings(const QString &iniFile) const
{
    // QSettings would create a missing folder; the folder is the caller's.
    if (!QFileInfo(QFileInfo(iniFile).absolutePath()).isDir())
        throw Error(QStringLiteral("Cannot write the port settings to \"%1\"").arg(iniFile));
    QSettings s(iniFile, QSettings::IniFormat);
    s.beginGroup(kGroup);
    if (m_storedProps & spPort) s.setValue(QStringLiteral("Port"), m_port);
    if (m_storedProps & spBaudRate) s.setValue(QStringLiteral("BaudRate"), qint32(m_baudRate));
    if (m_storedProps & spDataBits) s.setValue(QStringLiteral("DataBits"), int(m_dataBits));
    if (m_storedProps & spStopBits) s.setValue(QStringLiteral("StopBits"), kStopNames[int(m_stopBits)]);
    if (m_storedProps & spParity) s.setValue(QStringLiteral("Parity"), kParityNames[int(m_parity)]);
    if (m_storedProps & spFlowControl) s.setValue(QStringLiteral("FlowControl"), kFlowNames[int(m_flowControl)]);
    s.endGroup();
    // setValue only changes the settings in memory. Writing them out here makes a failure show in
    // status() while it can still be thrown.
    s.sync();
    if (s.status() != QSettings::NoError)
        throw Error(QStringLiteral("Cannot write the port settings to \"%1\"").arg(iniFile));
}

void ComPort::loadSettings(const QString &iniFile)
{
    QSettings s(iniFile, QSettings::IniFormat);
    // A file that does not exist is no error for QSettings: no key is found and the port keeps its
    // settings.
    if (s.status() != QSettings::NoError)
        throw Error(QStringLiteral("Cannot read the port settings from \"%1\"").arg(iniFile));
    s.beginGroup(kGroup);
    const auto has = [&](unsigned prop, const char *key) {
        return (m_storedProps & prop) && s.contains(QString::fromLatin1(key));
    };
    if (has(spPort, "Port")) setPort(s.value(QStringLiteral("Port")).toString());
    if (has(spBaudRate, "BaudRate")) {
        bool ok = false;
        const qint64 rate = s.value(QStringLiteral("BaudRate")).toLongLong(&ok);
        if (ok && knownBaudRate(rate)) setBaudRate(BaudRate(rate));
    }
    if (has(spDataBits, "DataBits")) {
        bool ok = false;
        const int bits = s.value(QStringLiteral("DataBits")).toInt(&ok);
        // The range is checked before the cast to the enum, so "9" or "abc" changes nothing.
        if (ok && bits >= 5 && bits <= 8) setDataBits(DataBits(bits));
    }
    if (has(spStopBits, "StopBits")) {
        const int i = indexOf(kStopNames, s.value(QStringLiteral("StopBits")).toString());
        if (i >= 0) setStopBits(StopBits(i));
    }
    if (has(spParity, "Parity")) {
        const int i = indexOf(kParityNames, s.value(QStringLiteral("Parity")).toString());
        if (i >= 0) setParity(Parity(i));
    }
    if (has(spFlowControl, "FlowControl")) {
        const int i = indexOf(kFlowNames, s.value(QStringLiteral("FlowControl")).toString());
        if (i >= 0) setFlowControl(FlowControl(i));
    }
}

} // namespace cf
