#pragma once
// What differs between the systems the module runs on, behind one interface: platform_unix.cpp
// (Linux) and platform_win.cpp (32-bit Windows).

#include <QString>

class QFile;

namespace cf::platform {

// Once, when the module loads: on Windows the per-user folders default to %LOCALAPPDATA%.
void prepare();

// One line to the system's log: syslog (journald) on Linux, the Application event log on Windows
// (source "ClassificacaoFinal").
void writeSystemLog(const QString &line);

// Why the open settings file `file` (path `path`), which holds the role password, may be read by
// other users; empty when only its owner can. Throws cf::Error when it cannot be checked.
QString secretFileExposure(const QFile &file, const QString &path);

// The folder of the process's program (the host's executable).
QString programFolder();

// The computer's name as the system gives it (Windows: the NetBIOS name).
QString computerName();

// Where the module settings file lives when CF_MODULE_SETTINGS does not say:
// $XDG_CONFIG_HOME (or ~/.config)/classificacao-final/module.ini on Linux,
// %LOCALAPPDATA%\classificacao-final\module.ini on Windows.
QString defaultSettingsPath();

#ifdef _WIN32
// The system's text for a Windows error code (GetLastError()), or "erro N" when it has none.
QString windowsErrorText(unsigned long err);
#endif

} // namespace cf::platform
