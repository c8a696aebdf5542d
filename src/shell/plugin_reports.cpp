// Entry points for printed documents: the command sheet and the day's report. Called by the host
// program after DBSyncXE (and SetEmpresa); each returns "" or the error text (UTF-8).

#include "shell/plugin_api.h"

#include "db/errors.h"
#include "report/command_sheet_gui.h"
#include "report/shift_report_gui.h"
#include "shell/global_library.h"
#include "shell/module.h"
#include "shell/server_routines.h"

#include <QDate>
#include <QDir>

#include <string>

#ifdef _WIN32
// Exported by the names of plugin_exports.def.
#define CF_EXPORT
#else
#define CF_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Backs the pointer that run returns. The next call of an entry point here clears or rewrites it,
// so a caller that wants to keep the text must copy it first.
std::string g_error;

// Turns everything that body throws into text, so that no exception crosses the C boundary. An
// empty result means that body ran to its end.
template <typename F>
const char *run(F &&body)
{
    g_error.clear();
    try {
        // Global_Library is tested first because the connection is reached through it.
        if (!cf::Global_Library || !cf::Global_Library->DBXConnection.isOpen())
            throw cf::Error(QStringLiteral("Not connected: DBSyncXE must succeed first"));
        if (!cf::shell::ensureApplication())
            throw cf::Error(QStringLiteral("No display and no QT_QPA_PLATFORM: the document cannot be drawn"));
        body(cf::Global_Library->DBXConnection);
    } catch (const cf::Error &e) {
        g_error = cf::shell::withoutSecrets(e.message()).toStdString();
    } catch (const std::exception &e) {
        g_error = e.what();
    } catch (...) {
        g_error = "unexpected error";
    }
    return g_error.c_str();
}

// A null pointer and "" both come out empty, which the callers below take as "not given".
QString text(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

} // namespace

extern "C" {

CF_EXPORT const char *CF_CommandSheet(const char *pdfPath)
{
    return run([&](cf::Database &db) {
        QString path = text(pdfPath);
        if (path.isEmpty()) path = QDir::current().filePath(QStringLiteral("folha-comandos.pdf"));
        cf::writeCommandSheet(db, path);
    });
}

CF_EXPORT const char *CF_Report(const char *date, const char *pdfPath)
{
    return run([&](cf::Database &db) {
        // The default day comes from the server, not from this machine's clock. It is read even
        // when a date is given, so a failing query ends the call either way.
        QDate day = cf::GetDataServidor(db).date();
        if (const QString d = text(date); !d.isEmpty()) {
            day = QDate::fromString(d, Qt::ISODate);
            // The shape alone is not enough: "2024-02-30" is no day of the calendar, gives an
            // invalid QDate and ends here.
            if (!day.isValid()) throw cf::Error(QStringLiteral("Invalid date \"%1\": use YYYY-MM-DD").arg(d));
        }
        cf::writeShiftReport(db, day, text(pdfPath));
    });
}

} // extern "C"
