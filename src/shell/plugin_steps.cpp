// Steps added to the library's load step and to LibExit by other units.

#include "shell/module_steps.h"

namespace cf::shell {

void registerModuleSteps()
{
    // Lookup forms: created hidden at load (they need widgets), released first at LibExit,
    // F_PesquisaGlobal7 before F_PesquisaGlobal7Report. Register them here, for instance:
    //   registerLoadStep(QStringLiteral("F_PesquisaGlobal7"), [] { F_PesquisaGlobal7 = new TF_PesquisaGlobal7; }, true);
    //   registerUnloadStep(QStringLiteral("F_PesquisaGlobal7"), [] { delete std::exchange(F_PesquisaGlobal7, nullptr); });
}

} // namespace cf::shell
