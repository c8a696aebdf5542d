/*
 * Turns port names into targets that the device code can open or print to. A map is filled from
 * the built-in defaults or from settings entries by parse, and set and remove fold names to upper
 * case before touching it. Callers reach the shared map through portMap, look a name up with
 * resolve, and word it for logs with describePort. deviceAccessHint works apart from the map: it
 * takes a path and asks the system about the owning group.
 */
#include "devices/port_map.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

namespace cf {

PortMap PortMap::defaults()
{
    PortMap m;
#ifdef Q_OS_WIN
    for (int n = 1; n <= 9; ++n) {
        m.set(QStringLiteral("COM%1").arg(n), {PortTarget::Kind::Device, QStringLiteral("\\\\.\\COM%1").arg(n), {}});
        m.set(QStringLiteral("LPT%1").arg(n), {PortTarget::Kind::Device, QStringLiteral("\\\\.\\LPT%1").arg(n), {}});
    }
    m.set(QStringLiteral("PRN"), {PortTarget::Kind::Spooler, {}, {}});
    m.set(QStringLiteral("TSPRN"), {PortTarget::Kind::Spooler, {}, {}});
    return m;
#endif
    // The names count from 1 and the device nodes from 0, hence n - 1: COM9 becomes /dev/ttyS8.
    for (int n = 1; n <= 9; ++n)
        m.set(QStringLiteral("COM%1").arg(n), {PortTarget::Kind::Device, QStringLiteral("/dev/ttyS%1").arg(n - 1), {}});
    for (int n = 1; n <= 3; ++n)
        m.set(QStringLiteral("LPT%1").arg(n),
              {PortTarget::Kind::Device, QStringLiteral("/dev/usb/lp%1").arg(n - 1), {}});
    // The same node as LPT1, so either name reaches the first USB printer.
    m.set(QStringLiteral("PRN"), {PortTarget::Kind::Device, QStringLiteral("/dev/usb/lp0"), {}});
    return m;
}

bool PortMap::validName(const QString &name)
{
    // One letter and up to 15 more characters, 16 in all: "COM1" and "LPT_2" pass; "com1", "1COM"
    // and an empty name do not.
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9_]{0,15}$"));
    return re.match(name).hasMatch();
}

// Starts from an empty map, so a default that the entries do not name is absent from the result. A
// bad entry is skipped and the rest are still read; errors may be null.
PortMap PortMap::parse(const QMap<QString, QString> &entries, QStringList *errors)
{
    static const QRegularExpression queue(QStringLiteral("^[A-Za-z0-9_.@-]{1,127}$"));
    PortMap m;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Keys that differ only in case or outer spaces become one name, and the last in key order
        // wins: with "COM1" and "com1" the target of "com1" stays, since capitals sort first.
        const QString name = it.key().trimmed().toUpper();
        const QString value = it.value().trimmed();
        if (!validName(name)) {
            if (errors) *errors << QStringLiteral("invalid port name \"%1\"").arg(it.key());
            continue;
        }
        if (value.startsWith(QLatin1String("cups:"), Qt::CaseInsensitive)) {
            // Drops the five characters of "cups:". The rest is not trimmed again, so "cups:
            // zebra" fails on its inner space, and a bare "cups:" fails because a queue needs at
            // least one character.
            const QString q = value.mid(5);
            if (!queue.match(q).hasMatch()) {
                if (errors) *errors << QStringLiteral("invalid CUPS queue for %1").arg(name);
                continue;
            }
            m.set(name, {PortTarget::Kind::Cups, {}, q});
#ifdef Q_OS_WIN
        } else if (value.startsWith(QLatin1String("spooler:"), Qt::CaseInsensitive)) {
            const QString printer = value.mid(8).trimmed();
            if (printer.contains(QChar(0)) || printer.size() > 220) {
                if (errors) *errors << QStringLiteral("invalid printer name for %1").arg(name);
                continue;
            }
            m.set(name, {PortTarget::Kind::Spooler, {}, printer});
        } else if (QDir::isAbsolutePath(value) && !value.contains(QChar(0))) {
            // "\\.\COM10", "C:\labels\lpt1.prn": kept in Windows' own form.
            m.set(name, {PortTarget::Kind::Device, QDir::toNativeSeparators(QDir::cleanPath(value)), {}});
#else
        } else if (QDir::isAbsolutePath(value) && !value.contains(QChar(0))) {
            // Cleaning works on the text alone: "/dev//usb/../ttyS0" is stored as "/dev/ttyS0",
            // whether or not it exists.
            m.set(name, {PortTarget::Kind::Device, QDir::cleanPath(value), {}});
#endif
        } else {
            if (errors) *errors << QStringLiteral("port %1 needs an absolute path or cups:QUEUE").arg(name);
        }
    }
    return m;
}

void PortMap::set(const QString &name, const PortTarget &target) { m_ports.insert(name.toUpper(), target); }

void PortMap::remove(const QString &name) { m_ports.remove(name.toUpper()); }

// Does not fold case, unlike set and remove: "com1" gives nullopt even when COM1 is mapped. The
// target is returned as a copy, so changing it leaves the map alone.
std::optional<PortTarget> PortMap::resolve(const QString &name) const
{
    if (!validName(name)) return std::nullopt;
    const auto it = m_ports.constFind(name);
    if (it == m_ports.cend()) return std::nullopt;
    return *it;
}

QString describePort(const QString &name)
{
    const auto target = portMap().resolve(name);
    if (!target) return QStringLiteral("%1 (not in the port map)").arg(name);
    if (target->kind == PortTarget::Kind::Cups) return QStringLiteral("%1 (cups:%2)").arg(name, target->queue);
    if (target->kind == PortTarget::Kind::Spooler)
        return QStringLiteral("%1 (spooler:%2)")
            .arg(name, target->queue.isEmpty() ? QStringLiteral("the default printer") : target->queue);
    return QStringLiteral("%1 (%2)").arg(name, target->path);
}

PortMap &portMap()
{
    // Built on the first call and then shared: a caller that assigns to the returned reference
    // changes what later lookups see.
    static PortMap map = PortMap::defaults();
    return map;
}

QString deviceAccessHint(const QString &path)
{
#ifdef Q_OS_WIN
    // Windows devices have no owning group to join.
    (void)path;
    return {};
#else
    struct stat st {};
    // stat follows symbolic links, so a link to a device is judged by the device's own type and
    // group.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (!S_ISCHR(st.st_mode) && !S_ISREG(st.st_mode)))
        return {};
    const QString what = S_ISCHR(st.st_mode) ? QStringLiteral("device") : QStringLiteral("file");
    const group *g = ::getgrgid(st.st_gid);
    if (!g || st.st_gid == 0) return {};
    const QString groupName = QString::fromLocal8Bit(g->gr_name);
    // A group joined after logging in counts only in a new session.
    const int n = ::getgroups(0, nullptr);
    // getgroups returns -1 on failure; qMax turns that into an empty list, and the text about
    // joining the group is used.
    std::vector<gid_t> mine(std::size_t(qMax(n, 0)));
    if (n > 0 && ::getgroups(n, mine.data()) == n)
        for (const gid_t gid : mine)
            if (gid == st.st_gid)
                return QStringLiteral(" (this session is in the group %1 that owns %2; check the %3's permissions)")
                    .arg(groupName, path, what);
    const passwd *pw = ::getpwuid(::getuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("USER");
    return QStringLiteral(" (the %3 belongs to the group %1: as root, add the user to it with usermod -aG %1 %2, "
                          "then log out and in again)")
        .arg(groupName, user, what);
#endif
}

} // namespace cf
