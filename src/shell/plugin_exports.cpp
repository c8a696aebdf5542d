// The library's exported entry points and its load and unload steps.

#include "shell/plugin_api.h"

#include "db/dialect.h"
#include "db/errors.h"
#include "db/pq_runtime.h"
#include "db/query.h"
#include "dialogs/operator_dialogs.h"
#include "shell/error_log.h"
#include "shell/global_library.h"
#include "shell/module.h"
#include "shell/module_settings.h"
#include "shell/module_steps.h"
#include "shell/server_routines.h"
#include "shell/settings_text.h"
#include "shell/shell_dialogs.h"
#include "shell/station_check.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
// Exported by the names of plugin_exports.def.
#define CF_EXPORT
#else
#define CF_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::string g_lastError;
// Set by the process's exit handlers: Qt's own objects may already be gone when the unload
// step then runs, so it touches nothing of Qt.
bool g_processExiting = false;

void raise(const char *entry, const QString &message)
{
    g_lastError = cf::shell::withoutSecrets(message).toStdString();
    // A host that only prints it may have no one reading its output (a desktop start): the log has it.
    cf::logError(QStringLiteral("%1 failed").arg(QString::fromLatin1(entry)), cf::shell::withoutSecrets(message));
    // Hosts that print CF_LastError themselves set CF_ERROR_ECHO=0.
    if (qgetenv("CF_ERROR_ECHO") != "0") {
        std::fprintf(stderr, "ClassificacaoFinal: %s: %s\n", entry, g_lastError.c_str());
        std::fflush(stderr);
    }
}

// Runs an entry point; whatever it throws becomes the host's error text.
template <typename F>
void guarded(const char *entry, F &&body)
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
#ifndef _WIN32
    // In a DLL atexit runs at every unload; there DllMain tells a process exit apart (below).
    std::atexit([] { g_processExiting = true; });
#endif
    try {
        cf::shell::registerModuleSteps();
        cf::shell::loadModule();
        // A host whose own check reports them (classificacao-host --check) sets CF_LOAD_ECHO=0.
        if (qgetenv("CF_LOAD_ECHO") != "0")
            for (const QString &p : cf::shell::loadProblems())
                std::fprintf(stderr, "ClassificacaoFinal: %s\n", qPrintable(p));
    } catch (...) {
        std::fprintf(stderr, "ClassificacaoFinal: the load step failed\n");
    }
}

__attribute__((destructor)) void libraryUnloaded()
{
    try {
        cf::shell::unloadModule(g_processExiting);
    } catch (...) {}
}

// How a PostgreSQL session over the network travels: " (TLS TLSv1.3, sslmode=verify-full)" or " (no TLS)".
// Nothing for a local socket.
QString transport(const cf::Database &db)
{
    if (db.backend() != cf::Backend::PostgreSQL) return {};
    const QUrl url(db.database());
    if (url.host().isEmpty() || QUrlQuery(url).queryItemValue(QStringLiteral("host")).startsWith(u'/')) return {};
    const cf::pq::Api *pq = cf::pq::api();
    void *conn = cf::pq::connection(db.qt());
    if (!pq || !pq->sslInUse || !pq->sslAttribute || !conn) return {};
    if (pq->sslInUse(conn) == 0) return QStringLiteral(" (no TLS)");
    const QString mode = QUrlQuery(url).queryItemValue(QStringLiteral("sslmode"));
    return QStringLiteral(" (TLS %1%2)")
        .arg(QString::fromUtf8(pq->sslAttribute(conn, "protocol")),
             mode.isEmpty() ? QString() : QStringLiteral(", sslmode=") + mode);
}

// The check behind CF_Check; every line goes through report.
int check(const QByteArray &settingsText, const QString &source, double company, const cf::CheckLine &report)
{
    int failures = 0;
    const cf::CheckLine line = [&](bool ok, const QString &text) {
        if (!ok) ++failures;
        report(ok, text);
    };

    const QString settingsPath = cf::moduleSettingsPath();
    const QString settingsName = QStringLiteral("module settings ") + settingsPath;
    try {
        const cf::ModuleSettings s = cf::loadModuleSettings(settingsPath);
        if (!s.warnings.isEmpty())
            line(false, settingsName + QStringLiteral(": FAILED: ") + s.warnings.join(QStringLiteral("; ")));
        else if (s.filePath.isEmpty())
            line(true, settingsName + QStringLiteral(": ok (no such file: the defaults)"));
        else
            line(true, settingsName + QStringLiteral(": ok"));
    } catch (const cf::Error &e) {
        line(false, settingsName + QStringLiteral(": FAILED: ") + e.message());
        return failures;
    }

    const cf::SettingsText settings = cf::parseSettingsText(settingsText, cf::moduleSettings().ansiCodePage);
    const QString connection = QStringLiteral("connection to %1 as %2").arg(settings.serverName(), settings.userName());
    try {
        cf::shell::DBSyncXE(settingsText);
        line(true, connection + QStringLiteral(": ok") + transport(cf::Global_Library->DBXConnection));
    } catch (const cf::Error &e) {
        line(false, connection + QStringLiteral(": FAILED: ") + e.message() + QStringLiteral(" (settings text: ") +
                        source + u')');
        return failures;
    }

    cf::Database &db = cf::Global_Library->DBXConnection;
    try {
        if (!std::isnan(company)) cf::shell::SetEmpresa(company);
        const QString code = cf::GetEmpresa(db).toString();
        const QString source =
            std::isnan(company) ? QStringLiteral("DEFAULT COMPANY of the settings text") : QStringLiteral("--company");
        cf::Query known(db, cf::sql::empresaExiste);
        known.setString(QStringLiteral("CODIGO_EMPRESA"), code);
        known.open();
        // The host system fills its companies, layouts and station rows; a store made without them has none.
        if (known.field(0).asInteger() == 0)
            line(false, QStringLiteral("company %1: FAILED: TORVA.EMPRESA has no company %1 (%2): the host system has "
                                       "not filled this store; a trial store: torva-store --demo")
                            .arg(code, source));
        else
            line(true, QStringLiteral("company %1: ok (%2)").arg(code, source));
    } catch (const cf::Error &e) {
        line(false, QStringLiteral("company: FAILED: ") + e.message());
        return failures;
    }
    cf::checkStation(db, line); // its lines are counted above
    return failures;
}

} // namespace

#ifdef _WIN32
// Runs before the C runtime's exit handlers and the unload step: a detach with a reserved pointer is
// the process ending, a null one a FreeLibrary.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH) g_processExiting = reserved != nullptr;
    return TRUE;
}
#endif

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

CF_EXPORT const char *CF_LastError(void) { return g_lastError.c_str(); }

CF_EXPORT int CF_Check(const char *settingsText, const char *settingsSource, double company, CF_CheckLine_fn line,
                       void *context)
{
    int failures = 1;
    guarded("CF_Check", [&] {
        if (!settingsText) throw cf::Error(QStringLiteral("No settings text was given"));
        // Serial ports and sockets want an application object; a host without a display has none.
        std::unique_ptr<QCoreApplication> app;
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ClassificacaoFinal";
            static char *argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        failures = check(QByteArray(settingsText, qsizetype(std::strlen(settingsText))),
                         QString::fromUtf8(settingsSource ? settingsSource : "standard input"), company,
                         [&](bool ok, const QString &text) {
                             if (line) line(context, ok ? 1 : 0, cf::shell::withoutSecrets(text).toUtf8().constData());
                         });
    });
    return failures;
}

CF_EXPORT void CF_ShowError(const char *caption, const char *text)
{
    guarded("CF_ShowError", [&] {
        if (!cf::shell::ensureApplication())
            throw cf::Error(QStringLiteral("No display is available: the message cannot be shown"));
        cf::shell::operatorDialogs().error(QString::fromUtf8(caption ? caption : ""),
                                           QString::fromUtf8(text ? text : ""));
    });
}

CF_EXPORT void CF_RunEventLoop(void)
{
    guarded("CF_RunEventLoop", [] { cf::shell::runEventLoop(); });
}

} // extern "C"
