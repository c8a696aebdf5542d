#pragma once
// The module's own settings, kept apart from the host's settings text: the role password of
// the session set-up, the port map, the sound file, the ANSI code page and how long the error
// log is kept. One INI file:
//
//   [module]
//   role_password=...        (or the environment variable CF_ROLE_PASSWORD)
//   sound_file=/path/Erro.wav
//   ansi_code_page=windows-1252
//   error_log_days=30
//   lock_wait_ms=3000        (how long a save waits for another writer's lock, in milliseconds)
//   [ports]
//   PRN=/dev/usb/lp0
//   LPT2=cups:zebra_expedicao
//
// The file is CF_MODULE_SETTINGS, or $XDG_CONFIG_HOME/classificacao-final/module.ini. A file that
// holds the role password must be private to its owner (mode 600), as ssh demands of a key.
// The role password never appears in a message, log or error text.

#include "db/database.h"
#include "devices/port_map.h"
#include "shell/ansi_text.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace cf {

struct ModuleSettings {
    QString filePath;     // the file read; empty when there was none
    QString rolePassword; // empty when not configured
    bool rolePasswordFromEnvironment = false;
    PortMap ports = PortMap::defaults(); // defaults, then the [ports] entries
    QStringList mappedPorts;             // the port names the file's [ports] section sets
    QString soundFile;                   // empty: the default beep
    QString ansiCodePage = QLatin1String(kDefaultAnsiCodePage);
    int errorLogDays = 30; // days of error log kept; 0: all
    // How long a statement of the host connection waits for a lock another writer holds before the
    // save fails with LockBusyError (Database::setLockWaitMs); at least 1.
    int lockWaitMs = kDefaultLockWaitMs;
    QStringList warnings; // entries skipped while reading (never holds a secret)
};

// CF_MODULE_SETTINGS when set, else $XDG_CONFIG_HOME (or ~/.config)/classificacao-final/module.ini.
QString moduleSettingsPath();

// Reads the file (a missing file gives the defaults) and the environment. Throws cf::Error when
// the file cannot be read, holds the role password while group or others may access it, or
// names an unknown code page.
ModuleSettings loadModuleSettings(const QString &path);
ModuleSettings loadModuleSettings();

// The module's current settings (defaults until the load step reads the file).
ModuleSettings &moduleSettings();
// Makes s the module's settings: its port map the module's port map, its sound file the message
// dialog's error sound, its code page that of record layouts and of the <<UNICODE>> conversion.
void applyModuleSettings(const ModuleSettings &s);

// Sections and keys of a small INI text: "[section]", "key=value", ";" or "#" comments.
// Section and key names are lower-cased; values are trimmed.
QMap<QString, QMap<QString, QString>> parseIni(const QString &text);

} // namespace cf
