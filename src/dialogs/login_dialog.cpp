/*
 * Asks for a user name and password and checks them by opening a separate database connection with
 * the main connection's settings. FormShow prepares the fields, the key handler turns Enter and
 * Escape into button clicks, and B_OkClick makes the attempt. Conectou holds the outcome: it is
 * true only after an attempt that opened the connection, which the dialog then keeps open as it
 * closes.
 */
#include "dialogs/login_dialog.h"

#include "dialogs/operator_dialogs.h"
#include "shell/server_routines.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>

namespace cf {

// A QPointer turns null by itself when the dialog is destroyed, so test it before use.
QPointer<TF_VerificaSenha> F_VerificaSenha;

namespace {

// Keeps the text in one letter case as it is typed or pasted.
void forceCase(QLineEdit *edit, bool upper)
{
    // textEdited is emitted for the user's edits but not for setText, so the setText below does
    // not call this handler again. For the same reason, text set by the program is not converted
    // here.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, upper](const QString &text) {
        const QString converted = upper ? text.toUpper() : text.toLower();
        if (converted == text) return;
        // setText moves the cursor to the end, so its place is saved and put back; otherwise
        // typing in the middle of a word would jump. The limit matters when conversion changes the
        // length.
        const int pos = edit->cursorPosition();
        edit->setText(converted);
        edit->setCursorPosition(std::min<int>(pos, converted.size()));
    });
}

bool canFocus(const QWidget *w)
{
    // isVisibleTo asks whether the field would show once its window does, so the test also works
    // while the window is still hidden.
    return w->isEnabled() && w->isVisibleTo(w->window()) && w->focusPolicy() != Qt::NoFocus;
}

} // namespace

// The main connection is kept by reference and must outlive the dialog. Login attempts run on
// DBXConnection, so a wrong password does not disturb the main one.
TF_VerificaSenha::TF_VerificaSenha(Database &main, QWidget *parent)
    : TCF_Global_Form7(parent), DBXConnection(std::make_unique<Database>()), m_main(main)
{
    setObjectName(QStringLiteral("F_VerificaSenha"));
    setWindowTitle(QStringLiteral("Login"));
    setClientSize(365, 172);
    setPosition(Position::OwnerFormCenter);

    B_Ok = addSpeedButton(QStringLiteral("B_Ok"), QStringLiteral("&OK"), QSize(76, 25));
    B_Cancelar = addSpeedButton(QStringLiteral("B_Cancelar"), QStringLiteral("&Cancela"), QSize(76, 25));
    B_Ok->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    B_Cancelar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    B_Ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    B_Cancelar->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(B_Ok, &QToolButton::clicked, this, [this] { guarded([this] { B_OkClick(); }); });
    connect(B_Cancelar, &QToolButton::clicked, this, [this] { guarded([this] { B_CancelarClick(); }); });

    Image = new QLabel(ClientArea);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(12, 16, 45, 47);
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(40, 40));
    Image->setAlignment(Qt::AlignCenter);

    Label1 = new QLabel(QStringLiteral("Digite o nome do usuário e a senha"), ClientArea);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(72, 14, 280, 17);

    Label2 = new QLabel(QStringLiteral("Usuário"), ClientArea);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setGeometry(72, 44, 90, 21);
    Usuario = new QLineEdit(ClientArea);
    Usuario->setObjectName(QStringLiteral("Usuario"));
    Usuario->setGeometry(170, 44, 159, 21);
    forceCase(Usuario, true);

    Label3 = new QLabel(QStringLiteral("Senha"), ClientArea);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->setGeometry(72, 76, 90, 21);
    Senha = new QLineEdit(ClientArea);
    Senha->setObjectName(QStringLiteral("Senha"));
    Senha->setGeometry(170, 76, 159, 21);
    Senha->setEchoMode(QLineEdit::Password);
    // The password is turned to lower case as it is typed, so that is the form sent to the
    // database.
    forceCase(Senha, false);

    setTabOrder(Usuario, Senha);
}

TF_VerificaSenha::~TF_VerificaSenha() = default;

void TF_VerificaSenha::FormShow()
{
    Usuario->setText(GetUsuario(m_main));
    // With a user name already filled in, only the password is left to type.
    if (!Usuario->text().isEmpty() && canFocus(Senha)) Senha->setFocus();
    // Cleared on each showing, so a cancelled dialog does not report an earlier success.
    Conectou = false;
}

void TF_VerificaSenha::FormKeyPress(QObject *, QChar &)
{
    // Enter is handled on key down here; it does not move the focus.
}

// Enter submits when both fields hold more than blanks. With a blank password it moves from the
// user field to the password field, even if the name is blank too; in other cases it does nothing.
void TF_VerificaSenha::FormKeyDown(QObject *, int &Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        if (!Usuario->text().trimmed().isEmpty() && !Senha->text().trimmed().isEmpty())
            B_Ok->click();
        else if (focusWidget() == Usuario && Senha->text().trimmed().isEmpty() && canFocus(Senha))
            Senha->setFocus();
    } else if (Key == Qt::Key_Escape) {
        B_Cancelar->click();
    }
}

// Covers text that typing did not convert, such as the name FormShow puts in with setText.
void TF_VerificaSenha::UsuarioExit() { Usuario->setText(Usuario->text().toUpper()); }

void TF_VerificaSenha::B_OkClick()
{
    // A connection left open by an earlier login is closed first, so that the isOpen test below
    // speaks of this attempt alone.
    if (DBXConnection->isOpen()) DBXConnection->close();
    // Copy before setting the name and password, so that the copied settings cannot replace what
    // was typed.
    DBXConnection->copySettingsFrom(m_main);
    DBXConnection->setUserName(Usuario->text());
    DBXConnection->setPassword(Senha->text());
    try {
        DBXConnection->open();
    } catch (...) {
        // every failure ends in the same message below
    }
    // Runs after success and failure alike, since the catch above lets both arrive here.
    DBXConnection->setPassword(QString()); // keep no copy of the password
    if (DBXConnection->isOpen()) {
        Conectou = true;
        close();
        return;
    }
    Conectou = false;
    if (dialogs())
        dialogs()->error(QStringLiteral("Erro"), failureMessage());
    else
        QMessageBox::critical(this, QStringLiteral("Erro"), failureMessage());
    // The dialog stays open after a failure, ready for another password.
    if (canFocus(Senha)) Senha->setFocus();
}

void TF_VerificaSenha::B_CancelarClick() { close(); }

// Only watches for the user field losing focus; the event still goes on to the base class, whose
// result is returned.
bool TF_VerificaSenha::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Usuario && event->type() == QEvent::FocusOut) UsuarioExit();
    return TCF_Global_Form7::eventFilter(watched, event);
}

} // namespace cf
