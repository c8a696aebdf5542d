/*
 * Builds the two lookup forms without a parent widget and keeps them in globals, so
 * destroyLookupForms is what deletes them. A null global means the form does not exist, which lets
 * createLookupForms build it again after a release.
 */
#include "dialogs/lookup_forms.h"

namespace cf {

TF_PesquisaGlobal7 *F_PesquisaGlobal7 = nullptr;
TF_PesquisaGlobal7Report *F_PesquisaGlobal7Report = nullptr;

void createLookupForms(Database &db, OperatorDialogs *dialogs)
{
    if (!F_PesquisaGlobal7) {
        F_PesquisaGlobal7 = new TF_PesquisaGlobal7(db);
        F_PesquisaGlobal7->setDialogs(dialogs);
    }
    if (!F_PesquisaGlobal7Report) {
        F_PesquisaGlobal7Report = new TF_PesquisaGlobal7Report(db);
        F_PesquisaGlobal7Report->setDialogs(dialogs);
    }
}

void destroyLookupForms()
{
    TF_PesquisaGlobal7 *lookup = F_PesquisaGlobal7;
    F_PesquisaGlobal7 = nullptr;
    delete lookup;
    TF_PesquisaGlobal7Report *report = F_PesquisaGlobal7Report;
    F_PesquisaGlobal7Report = nullptr;
    delete report;
}

} // namespace cf
