// Steps added to the library's load step and to LibExit by other units.

#include "db/errors.h"
#include "dialogs/logging_dialogs.h"
#include "dialogs/lookup_forms.h"
#include "dialogs/widget_dialogs.h"
#include "labels/printing_gui.h"
#include "shell/global_library.h"
#include "shell/module_steps.h"
#include "shell/shell_dialogs.h"
#include "shell/station_hook.h"
#include "station/station_form.h"

namespace cf::shell {

namespace {
// The module's dialogs for the shell's own messages (the screens carry their own); what they
// show goes to the error log as well.
OperatorDialogs &moduleDialogs()
{
    static WidgetDialogs widgets;
    static LoggingDialogs dialogs(widgets);
    widgets.setShownThrough(&dialogs);
    return dialogs;
}
} // namespace

void registerModuleSteps()
{
    // Operator dialogs: the module's own once the application object exists.
    registerLoadStep(
        QStringLiteral("operator dialogs"), [] { setOperatorDialogs(&moduleDialogs()); }, true);
    registerUnloadStep(QStringLiteral("operator dialogs"), [] { setOperatorDialogs(nullptr); });

    // Lookup forms: created hidden once the application object exists, released at LibExit
    // (F_PesquisaGlobal7 first, then F_PesquisaGlobal7Report) before the data module.
    registerLoadStep(
        QStringLiteral("lookup forms"),
        [] {
            if (Global_Library) createLookupForms(Global_Library->DBXConnection, &operatorDialogs());
        },
        true);
    registerUnloadStep(QStringLiteral("lookup forms"), [] { destroyLookupForms(); });

    // Station screen on the module's connection; "TSPRN" prints through the system spooler.
    registerLoadStep(
        QStringLiteral("station screen"),
        [] {
            static bool spooler = false;
            if (!spooler) {
                installSystemSpooler();
                spooler = true;
            }
            setStationFactory([]() -> QDialog * {
                if (!Global_Library)
                    throw Error(
                        QStringLiteral("The module has been released (LibExit was called); load the library again"));
                return createClassificacaoFinal(Global_Library->DBXConnection);
            });
        },
        true);
    registerUnloadStep(QStringLiteral("station screen"), [] { setStationFactory({}); });
}

} // namespace cf::shell
