/*
 * Gives a screen its close button and pop-up menu, and sends both ways of closing through one
 * path: the menu's exit action clicks the button, and the button's click runs the virtual
 * B_SairClick. Both closing handlers run inside guarded, so an error in them is shown instead of
 * escaping into Qt's event loop.
 */
#include "forms/base/single_form.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

namespace cf {

TCF_Single_Form7::TCF_Single_Form7(QWidget *parent) : TCF_Global_Form7(parent)
{
    setObjectName(QStringLiteral("CF_Single_Form7"));
    setWindowTitle(QStringLiteral("<coloque um título aqui>"));

    B_Sair = addSpeedButton(QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QSize(65, 26));
    B_Sair->setToolTip(QStringLiteral("Fechar a janela"));
    B_Sair->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(B_Sair, &QToolButton::clicked, this, [this] { guarded([this] { B_SairClick(); }); });

    Main_PopupMenu = new QMenu(this);
    Main_PopupMenu->setObjectName(QStringLiteral("Main_PopupMenu"));
    Localizar = Main_PopupMenu->addAction(QStringLiteral("Localizar"));
    Localizar->setObjectName(QStringLiteral("Localizar"));
    Localizar->setShortcut(QKeySequence(Qt::Key_F9));
    LimparFiltro = Main_PopupMenu->addAction(QStringLiteral("Limpar Filtro"));
    LimparFiltro->setObjectName(QStringLiteral("LimparFiltro"));
    LimparFiltro->setShortcut(QKeySequence(Qt::Key_F10));
    N2 = Main_PopupMenu->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    Sair1 = Main_PopupMenu->addAction(QStringLiteral("&Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    connect(Sair1, &QAction::triggered, this, [this] { guarded([this] { Sair1Click(); }); });
    // The menu's shortcuts work while the form is active, as a form's pop-up menu does.
    addAction(Localizar);
    addAction(LimparFiltro);
    addAction(Sair1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { Main_PopupMenu->popup(mapToGlobal(pos)); });

    // FormCreate uses the actions made above, so it comes last. Virtual calls made during
    // construction stop at this class, so the versions below are the ones that run here.
    FormCreate();
}

// click() does nothing while B_Sair is disabled, so disabling the button also stops the menu
// action and Ctrl+F4.
void TCF_Single_Form7::Sair1Click() { B_Sair->click(); }

void TCF_Single_Form7::B_SairClick() { close(); }

bool TCF_Single_Form7::LocalizaFiltro() { return false; }

void TCF_Single_Form7::FormCreate()
{
    Localizar->setVisible(LocalizaFiltro());
    // Follows the first command, so the pair is shown or hidden together; Qt also ignores the
    // shortcut of a hidden action.
    LimparFiltro->setVisible(Localizar->isVisible());
}

} // namespace cf
