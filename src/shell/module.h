#pragma once
// The module's life: load step, the four entry points and release. The exported C functions
// only call these and turn their errors into the host's error text.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cf::shell {

// A display the application object can use: QT_QPA_PLATFORM or WAYLAND_DISPLAY set, or a
// DISPLAY whose local socket exists. Without one, creating the application object would end
// the host process.
bool displayAvailable();
// True when a widget application object exists; creates the module's own when there is none
// and a display is available. Never ends the process.
bool ensureApplication();
// True when the application object was created by the module.
bool moduleOwnsApplication();

// Load step: field maps, module settings, data module, the registered load steps (those that
// create widgets only with an application object), short date format. Never throws.
void loadModule();
// Problems met by the load step (module settings, failing load steps); DBSyncXE raises the first
// settings problem.
QStringList loadProblems();

// Entry points. Each throws cf::Error with a clear message; none shows a password.
void DBSyncXE(const QByteArray &settingsText);
void SetEmpresa(double codigo_empresa);
void Ex_F_ClassificacaoFinalPesagem(bool modal);
void LibExit();
bool libExitCalled();

// Processes the application's events until no station screen of the module is visible (the
// host's message loop for non-modal screens). Returns at once without an application object.
void runEventLoop();

// Unload step: releases the field maps; after LibExit, unless the process is exiting, also the
// station screens and the module's own application object.
void unloadModule(bool processExiting = false);

// text without the connection and role passwords.
QString withoutSecrets(const QString &text);

} // namespace cf::shell
