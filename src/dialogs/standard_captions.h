#pragma once
// Captions of the standard buttons ("Sim", "Não", "OK", "Cancelar") as Qt's own translations give
// them, and the loading of those translations into the application.

#include <QDialogButtonBox>
#include <QString>

namespace cf {

// Installs Qt's Brazilian Portuguese translation (qtbase_pt_BR) into the running application,
// once per application. Returns false when the translation file cannot be loaded.
bool installQtTranslations();

// The caption the platform gives a standard button (translated when installQtTranslations ran).
QString standardCaption(QDialogButtonBox::StandardButton button);

} // namespace cf
