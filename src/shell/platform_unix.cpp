/*
 * Linux side of the platform interface, built on syslog, file modes, /proc and the XDG
 * configuration folder.
 */
#include "shell/platform.h"

#include "db/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <sys/stat.h>
#include <syslog.h>

namespace cf::platform {

void prepare() {}

void writeSystemLog(const QString &line)
{
    // The static initialiser opens the log once, on the first line written. openlog keeps the
    // pointer it is given, so the name has to be a string literal or other lasting storage.
    static const bool opened = [] {
        ::openlog("ClassificacaoFinal", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    ::syslog(LOG_ERR, "%s", line.toUtf8().constData());
}

QString secretFileExposure(const QFile &file, const QString &path)
{
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0)
        throw Error(QStringLiteral("Cannot check the permissions of the module settings file \"%1\"").arg(path));
    const unsigned mode = unsigned(st.st_mode) & 07777u;
    // Any group or other bit counts, not just read: 0600 & 077 is 0 and passes, while 0640 & 077
    // is 040 and is reported as "0640".
    if (!(mode & 077u)) return {};
    return QStringLiteral("The module settings file \"%1\" holds the role password but other users may access it "
                          "(permissions %2). Restrict it to its owner: chmod 600 \"%1\"")
        .arg(path, QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')));
}

QString programFolder() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath(); }

QString computerName() { return QSysInfo::machineHostName(); }

QString defaultSettingsPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one, so the path does not depend on the
    // current folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/classificacao-final/module.ini");
}

} // namespace cf::platform
