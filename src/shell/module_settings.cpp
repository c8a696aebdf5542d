/*
 * Turns the settings file and the environment into a ModuleSettings value, then publishes it to
 * the process-wide objects that other units read. The loader builds its result locally, and only
 * applyModuleSettings changes shared state, so a load that throws leaves the settings in force
 * untouched. Problems come in two grades: an unreadable file, an exposed password or an unknown
 * code page throws, while a bad number or port entry only adds a warning.
 */
#include "shell/module_settings.h"

#include "db/errors.h"
#include "dialogs/error_sound.h"
#include "labels/printer_output.h"
#include "shell/platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace cf {

QString moduleSettingsPath()
{
    const QString env = qEnvironmentVariable("CF_MODULE_SETTINGS");
    if (!env.isEmpty()) return env;
    return platform::defaultSettingsPath();
}

QMap<QString, QMap<QString, QString>> parseIni(const QString &text)
{
    // Keys met before a section header go under the empty section name. A repeated section adds to
    // the earlier one, and for a repeated key the last value wins.
    QMap<QString, QMap<QString, QString>> out;
    QString section;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". A line without "="
        // or with nothing before it is dropped silently. A ";" after a value stays part of the
        // value.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        out[section].insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return out;
}

ModuleSettings loadModuleSettings(const QString &path)
{
    ModuleSettings s;
    QFile file(path);
    if (!path.isEmpty() && file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw Error(
                QStringLiteral("Cannot read the module settings file \"%1\": %2").arg(path, file.errorString()));
        const QString text = QString::fromUtf8(file.readAll());
        s.filePath = path;
        const auto ini = parseIni(text);
        const auto module = ini.value(QStringLiteral("module"));

        // The permission check runs only when the file really holds a password, and before the
        // password is stored. It also applies when CF_ROLE_PASSWORD would replace that password
        // later.
        const QString password = module.value(QStringLiteral("role_password"));
        if (!password.isEmpty()) {
            if (const QString exposed = platform::secretFileExposure(file, path); !exposed.isEmpty())
                throw Error(exposed);
            s.rolePassword = password;
        }
        s.soundFile = module.value(QStringLiteral("sound_file"));
        const QString days = module.value(QStringLiteral("error_log_days"));
        if (!days.isEmpty()) {
            bool ok = false;
            const int n = days.toInt(&ok);
            // "0" and "30" are accepted; "-1" and "30 days" leave the default in place and add a
            // warning.
            if (ok && n >= 0)
                s.errorLogDays = n;
            else
                s.warnings << QStringLiteral("%1: [module] error_log_days needs a whole number of days, not \"%2\"")
                                  .arg(path, days);
        }
        const QString lockWait = module.value(QStringLiteral("lock_wait_ms"));
        if (!lockWait.isEmpty()) {
            bool ok = false;
            const int n = lockWait.toInt(&ok);
            // No bound is what the setting exists to avoid: 0 is refused like any other non-number.
            if (ok && n > 0)
                s.lockWaitMs = n;
            else
                s.warnings << QStringLiteral("%1: [module] lock_wait_ms needs a whole number of milliseconds above 0, "
                                             "not \"%2\"")
                                  .arg(path, lockWait);
        }
        const QString codePage = module.value(QStringLiteral("ansi_code_page"));
        if (!codePage.isEmpty()) {
            if (!isKnownCodePage(codePage))
                throw Error(QStringLiteral("The module settings file \"%1\" names an unknown code page \"%2\"")
                                .arg(path, codePage));
            s.ansiCodePage = codePage;
        }
        const auto ports = ini.value(QStringLiteral("ports"));
        if (!ports.isEmpty()) {
            // Keys are lower-cased by the reader; port names are upper case.
            QMap<QString, QString> entries;
            for (auto it = ports.cbegin(); it != ports.cend(); ++it) entries.insert(it.key().toUpper(), it.value());
            QStringList errors;
            const PortMap parsed = PortMap::parse(entries, &errors);
            // s.ports already holds the defaults, so each parsed entry is laid over them and names
            // the file does not mention keep their default. The names come from parsed itself,
            // which is why resolve is dereferenced directly.
            for (const QString &name : parsed.names()) s.ports.set(name, *parsed.resolve(name));
            s.mappedPorts = parsed.names();
            for (const QString &e : errors) s.warnings << QStringLiteral("%1: [ports] %2").arg(path, e);
        }
    }
    // Read last so that the environment wins over the file; it works without a file too. An empty
    // variable counts as not set.
    if (qEnvironmentVariableIsSet("CF_ROLE_PASSWORD") && !qEnvironmentVariable("CF_ROLE_PASSWORD").isEmpty()) {
        s.rolePassword = qEnvironmentVariable("CF_ROLE_PASSWORD");
        s.rolePasswordFromEnvironment = true;
    }
    return s;
}

ModuleSettings loadModuleSettings() { return loadModuleSettings(moduleSettingsPath()); }

ModuleSettings &moduleSettings()
{
    static ModuleSettings settings;
    return settings;
}

void applyModuleSettings(const ModuleSettings &s)
{
    // These are copies: changing moduleSettings() afterwards does not reach the port map, the
    // error sound or the label code page until this runs again.
    moduleSettings() = s;
    portMap() = s.ports;
    errorSoundFile() = s.soundFile;
    labelOutputSettings().ansiCodePage = s.ansiCodePage;
}

} // namespace cf
