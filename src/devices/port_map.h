#pragma once
// Port names ("COM1", "LPT1", "PRN", ...) mapped to devices, files or CUPS queues. Only a
// name in the map can be opened; a stored port name is never used as a path.

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace cf {

struct PortTarget {
    // Spooler: a raw job through the Windows print spooler (Windows only).
    enum class Kind { Device, Cups, Spooler };
    Kind kind = Kind::Device;
    QString path;  // device or file path (Device)
    QString queue; // CUPS queue name (Cups); printer name, empty for the default printer (Spooler)
    bool operator==(const PortTarget &) const = default;
};

class PortMap {
public:
    // COMn -> /dev/ttyS(n-1) for n = 1..9; LPTn -> /dev/usb/lp(n-1) for n = 1..3; PRN -> /dev/usb/lp0.
    // On Windows the names are the devices themselves: COMn -> \\.\COMn (n = 1..9), LPTn -> \\.\LPTn
    // (n = 1..9); PRN and TSPRN -> the default printer through the spooler.
    static PortMap defaults();

    // Reads "NAME=target" lines (INI [ports] section values): target is an absolute path or
    // "cups:QUEUE" (on Windows also "spooler:PRINTER", "spooler:" for the default printer). Bad names or
    // targets are skipped and listed in errors.
    static PortMap parse(const QMap<QString, QString> &entries, QStringList *errors = nullptr);

    void set(const QString &name, const PortTarget &target);
    void remove(const QString &name);
    void clear() { m_ports.clear(); }
    // Exact (upper-case) port name lookup.
    std::optional<PortTarget> resolve(const QString &name) const;
    QStringList names() const { return m_ports.keys(); }

    static bool validName(const QString &name);

private:
    QMap<QString, PortTarget> m_ports;
};

// "COM1 (/dev/ttyS0)", "LPT2 (cups:zebra)" or "COM7 (not in the port map)": a port name with the
// target the module's port map resolves it to.
QString describePort(const QString &name);

// The module's port map (defaults until the module settings are loaded; tests replace it).
PortMap &portMap();

// What to do about a device or plain file this user may not open (EACCES): join the group that
// owns it, e.g. " (the device belongs to the group dialout: as root, add the user to it with
// usermod -aG dialout USER, then log out and in again)". Empty for a path that is neither, that
// root's group owns, or whose group the user is already in.
QString deviceAccessHint(const QString &path);

} // namespace cf
