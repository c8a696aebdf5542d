#pragma once
// Login dialog: proves a database user name and password by logging in on a connection of its
// own to the main connection's database. Stores, compares and logs no password.

#include "db/database.h"
#include "forms/base/global_form.h"

#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;

namespace cf {

// The login dialog.
class TF_VerificaSenha : public TCF_Global_Form7 {
    Q_OBJECT
public:
    // main: the module's connection, whose database the trial login goes to.
    explicit TF_VerificaSenha(Database &main, QWidget *parent = nullptr);
    ~TF_VerificaSenha() override;

    QToolButton *B_Ok = nullptr;
    QToolButton *B_Cancelar = nullptr;
    QLabel *Image = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Usuario = nullptr;
    QLineEdit *Senha = nullptr;
    // The trial connection: open after a successful attempt, until the dialog goes.
    std::unique_ptr<Database> DBXConnection;

    // True exactly when the last attempt logged in.
    bool Conectou = false;

    void FormShow() override;
    void FormKeyPress(QObject *Sender, QChar &Key) override;
    void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) override;
    void UsuarioExit();
    void B_OkClick();
    void B_CancelarClick();

    static QString failureMessage() { return QStringLiteral("Senha e usuário não combinam !"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Database &m_main;
};

extern QPointer<TF_VerificaSenha> F_VerificaSenha;

} // namespace cf
