// The library's exported entry points and its load and unload steps.

#include "shell/plugin_api.h"

#include "db/errors.h"
#include "shell/module.h"
#include "shell/module_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define CF_EXPORT __attribute__((visibility("default")))

namespace {

std::string g_lastError;
// Set by the process's exit handlers: Qt's own objects may already be gone when the unload
// step then runs, so it touches nothing of Qt.
bool g_processExiting = false;

void raise(const char *entry, const QString &message)
{
    g_lastError = cf::shell::withoutSecrets(message).toStdString();
    // Hosts that print CF_LastError themselves set CF_ERROR_ECHO=0.
    if (qgetenv("CF_ERROR_ECHO") != "0") {
        std::fprintf(stderr, "ClassificacaoFinal: %s: %s\n", entry, g_lastError.c_str());
        std::fflush(stderr);
    }
}

// Runs an entry point; whatever it throws becomes the host's error text.
template <typename F> void guarded(const char *entry, F &&body)
{
    g_lastError.clear();
    try {
        body();
    } catch (const cf::SilentAbort &) {
    } catch (const cf::Error &e) {
        raise(entry, e.message());
    } catch (const std::exception &e) {
        raise(entry, QString::fromUtf8(e.what()));
    } catch (...) {
        raise(entry, QStringLiteral("unexpected error"));
    }
}

__attribute__((constructor)) void libraryLoaded()
{
    std::atexit([] { g_processExiting = true; });
    try {
        cf::shell::registerModuleSteps();
        cf::shell::loadModule();
        for (const QString &p : cf::shell::loadProblems()) std::fprintf(stderr, "ClassificacaoFinal: %s\n", qPrintable(p));
    } catch (...) {
        std::fprintf(stderr, "ClassificacaoFinal: the load step failed\n");
    }
}

__attribute__((destructor)) void libraryUnloaded()
{
    try {
        cf::shell::unloadModule(g_processExiting);
    } catch (...) {
    }
}

} // namespace

extern "C" {

CF_EXPORT CF_REGISTER void DBSyncXE(void *, void *, const char *settingsText)
{
    guarded("DBSyncXE", [&] {
        if (!settingsText) throw cf::Error(QStringLiteral("No settings text was given"));
        cf::shell::DBSyncXE(QByteArray(settingsText, qsizetype(std::strlen(settingsText))));
    });
}

CF_EXPORT CF_STDCALL void SetEmpresa(double codigoEmpresa)
{
    guarded("SetEmpresa", [&] { cf::shell::SetEmpresa(codigoEmpresa); });
}

CF_EXPORT CF_REGISTER void Ex_F_ClassificacaoFinalPesagem(void *, unsigned int modal)
{
    guarded("Ex_F_ClassificacaoFinalPesagem", [&] { cf::shell::Ex_F_ClassificacaoFinalPesagem((modal & 0xFFu) != 0); });
}

CF_EXPORT CF_REGISTER void LibExit(void)
{
    guarded("LibExit", [] { cf::shell::LibExit(); });
}

CF_EXPORT const char *CF_LastError(void)
{
    return g_lastError.c_str();
}

CF_EXPORT void CF_RunEventLoop(void)
{
    guarded("CF_RunEventLoop", [] { cf::shell::runEventLoop(); });
}

} // extern "C"
