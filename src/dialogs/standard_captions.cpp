/*
 * Loads Qt's Portuguese texts into the application and reads button captions from a temporary
 * button box.
 */
#include "dialogs/standard_captions.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>

namespace cf {

bool installQtTranslations()
{
    static QPointer<QTranslator> installed;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return false;
    // The translator is a child of its application, so a later application object in the same
    // process gets its own.
    if (installed && installed->parent() == app) return true;
    auto *t = new QTranslator(app);
    if (!t->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    installed = t;
    return true;
}

QString standardCaption(QDialogButtonBox::StandardButton button)
{
    QDialogButtonBox box;
    QPushButton *b = box.addButton(button);
    return b ? b->text() : QString();
}

} // namespace cf
