#pragma once
// The module's two lookup forms, created at load once the application object exists and
// released at unload.

#include "dialogs/lookup_form.h"
#include "dialogs/multi_select_lookup.h"

namespace cf {

class Database;
class OperatorDialogs;

extern TF_PesquisaGlobal7 *F_PesquisaGlobal7;
extern TF_PesquisaGlobal7Report *F_PesquisaGlobal7Report;

// Creates both forms (hidden) on the module's connection; does nothing for a form that exists.
// dialogs, when given, receives the standard error message of a failed search.
void createLookupForms(Database &db, OperatorDialogs *dialogs = nullptr);
// Releases F_PesquisaGlobal7, then F_PesquisaGlobal7Report, clearing each reference first.
void destroyLookupForms();

} // namespace cf
