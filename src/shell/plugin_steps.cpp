// Steps added to the library's load step and to LibExit by other units.

#include "dialogs/lookup_forms.h"
#include "shell/global_library.h"
#include "shell/module_steps.h"
#include "shell/shell_dialogs.h"

namespace cf::shell {

void registerModuleSteps()
{
    // Lookup forms: created hidden once the application object exists, released at LibExit
    // (F_PesquisaGlobal7 first, then F_PesquisaGlobal7Report) before the data module.
    registerLoadStep(
        QStringLiteral("lookup forms"),
        [] {
            if (Global_Library) createLookupForms(Global_Library->DBXConnection, &operatorDialogs());
        },
        true);
    registerUnloadStep(QStringLiteral("lookup forms"), [] { destroyLookupForms(); });
}

} // namespace cf::shell
