#pragma once
// Screen base with a close button on the tool bar and a pop-up menu: two filter commands
// (hidden unless the form carries a filter bar) and "&Sair" on Ctrl+F4.

#include "forms/base/global_form.h"

class QAction;
class QMenu;
class QToolButton;

namespace cf {

// The base of a single screen with a close button and a pop-up menu.
class TCF_Single_Form7 : public TCF_Global_Form7 {
    Q_OBJECT
public:
    explicit TCF_Single_Form7(QWidget *parent = nullptr);

    QToolButton *B_Sair = nullptr;
    QMenu *Main_PopupMenu = nullptr;
    QAction *Localizar = nullptr;
    QAction *LimparFiltro = nullptr;
    QAction *N2 = nullptr;
    QAction *Sair1 = nullptr;

    // Clicks B_Sair, so whichever B_SairClick is in force runs.
    virtual void Sair1Click();
    // Bound to B_Sair's click. Base: closes the form (a modal form ends with Rejected).
    virtual void B_SairClick();
    // Looks for a filter bar among the form's children and wires the filter commands to it;
    // no form of this module carries one.
    virtual bool LocalizaFiltro();
    // Runs at construction: the filter commands are shown exactly when a filter bar was found.
    virtual void FormCreate();
};

} // namespace cf
