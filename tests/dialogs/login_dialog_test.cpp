// The login dialog on a real embedded store: trial logins on a connection of its own.

#include "dialogs/login_dialog.h"
#include "dialogs/widget_dialogs.h"
#include "shell/server_routines.h"
#include "support/modal.h"
#include "support/screenshot.h"
#include "support/scripted_dialogs.h"
#include "support/test_store.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::ScriptedDialogs;
using cf::test::TestStore;

namespace {

// Drives a real TF_VerificaSenha by keyboard and buttons over a test store and checks the login
// result, the field contents, the focus and the state of the dialog's own connection. The fixture
// opens the dialog non-modally, so its tests can inspect it between keystrokes, and sends refusals
// to scripted dialogs. The last test goes through WidgetDialogs::login instead, where the dialog
// is modal and the outcome comes back as an optional user name.
struct LoginFixture : ::testing::Test {
    TestStore store;
    ScriptedDialogs answers;
    std::unique_ptr<TF_VerificaSenha> dlg;

    // Focus checks and typed keys depend on the window being active, so the setup waits for that;
    // when the wait fails, the test body is not run.
    void SetUp() override
    {
        dlg = std::make_unique<TF_VerificaSenha>(store.db());
        // A refused login is recorded in answers rather than opening a message box that would wait
        // for a click.
        dlg->setDialogs(&answers);
        dlg->show();
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }

    // Sends real key events, so whatever the field does while typing takes part in the test. The
    // field is cleared first because keys are inserted into the text already there.
    void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
};

} // namespace

TEST_F(LoginFixture, OpensWithTheSessionUserAndThePasswordFieldFocused)
{
    EXPECT_EQ(dlg->Usuario->text(), QStringLiteral("TORVA"));
    EXPECT_EQ(QApplication::focusWidget(), dlg->Senha);
    EXPECT_FALSE(dlg->Conectou);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login"));
}

TEST_F(LoginFixture, TrialLogins)
{
    struct Case {
        const char *name;
        const char *user; // typed
        const char *password; // typed
        bool ok;
        const char *shownUser;
    };
    // First row traced: "operador" becomes OPERADOR once the focus moves on, "OPERADOR" becomes
    // "operador" in the password field, and the pair logs in.
    const Case cases[] = {
        {"typed case does not matter for the demo passwords", "operador", "OPERADOR", true, "OPERADOR"},
        {"another demo login", "AJUDANTE", "ajudante", true, "AJUDANTE"},
        {"wrong password", "TORVA", "errada", false, "TORVA"},
        {"unknown user", "NINGUEM", "torva", false, "NINGUEM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One dialog serves all the cases: a success hides it, so it is shown again here, and old
        // refusals are dropped so the checks below count only this attempt.
        answers.clear();
        dlg->show();
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        typeInto(dlg->Usuario, QString::fromLatin1(c.user));
        typeInto(dlg->Senha, QString::fromLatin1(c.password));
        // Both conversions are checked before Return, so they do not depend on a login being
        // tried.
        EXPECT_EQ(dlg->Usuario->text(), QString::fromLatin1(c.shownUser));
        EXPECT_EQ(dlg->Senha->text(), QString::fromLatin1(c.password).toLower());
        QTest::keyClick(dlg->Senha, Qt::Key_Return);
        EXPECT_EQ(dlg->Conectou, c.ok);
        EXPECT_EQ(dlg->isVisible(), !c.ok);
        // The password must not stay on the connection after an attempt, whether it succeeded or
        // failed.
        EXPECT_TRUE(dlg->DBXConnection->password().isEmpty());
        if (c.ok) {
            EXPECT_TRUE(answers.shown.empty());
            EXPECT_EQ(dlg->DBXConnection->sessionUser(), QString::fromLatin1(c.shownUser));
        } else {
            // A refusal shows one error, returns the focus to the password for another try and
            // leaves the trial connection closed.
            EXPECT_EQ(answers.texts(QStringLiteral("error")), QStringList{QStringLiteral("Senha e usuário não combinam !")});
            EXPECT_EQ(QApplication::focusWidget(), dlg->Senha);
            EXPECT_FALSE(dlg->DBXConnection->isOpen());
        }
    }
    // The module's own session is untouched by the trial logins.
    EXPECT_EQ(GetUsuario(store.db()), QStringLiteral("TORVA"));
}

TEST_F(LoginFixture, EnterTriesALoginOnlyWithBothFieldsFilled)
{
    // Enter in the user field with no password moves to the password field, and no further.
    dlg->Senha->clear();
    dlg->Usuario->setFocus();
    QTest::keyClick(dlg->Usuario, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dlg->Senha);
    // With the password still empty, a second Return neither tries a login nor moves the focus.
    QTest::keyClick(dlg->Senha, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dlg->Senha);

    typeInto(dlg->Senha, QStringLiteral("   "));
    QTest::keyClick(dlg->Senha, Qt::Key_Return);
    EXPECT_TRUE(answers.shown.empty()); // blanks only: no attempt
    EXPECT_TRUE(dlg->isVisible());

    // OK itself tries even empty fields, and fails.
    dlg->Usuario->clear();
    dlg->Senha->clear();
    // The button skips the check for filled fields that Enter makes, so the empty pair reaches the
    // login and is refused.
    dlg->B_Ok->click();
    EXPECT_EQ(answers.texts(QStringLiteral("error")), QStringList{QStringLiteral("Senha e usuário não combinam !")});
    EXPECT_FALSE(dlg->Conectou);
}

TEST_F(LoginFixture, UserNameTurnsUpperCaseWhenTheFocusLeaves)
{
    dlg->Usuario->setFocus();
    // setText sends no key events, so the upper case seen below must come from the focus change.
    // Accented letters are converted too: "ç" and "ã" become "Ç" and "Ã".
    dlg->Usuario->setText(QStringLiteral("operação"));
    dlg->Senha->setFocus();
    EXPECT_EQ(dlg->Usuario->text(), QStringLiteral("OPERAÇÃO"));
}

TEST(LoginDialog, ModalUseThroughTheModuleDialogs)
{
    TestStore store;
    WidgetDialogs dialogs;
    // An empty user stands for a cancelled login; otherwise it is the name that login() must
    // return.
    struct Case { const char *name; std::function<void(TF_VerificaSenha &)> act; std::optional<QString> user; };
    const Case cases[] = {
        {"correct login closes at once",
         [](TF_VerificaSenha &d) {
             cf::test::saveScreenshot(&d, QStringLiteral("F_VerificaSenha"));
             QTest::keyClicks(d.Senha, QStringLiteral("torva"));
             QTest::keyClick(d.Senha, Qt::Key_Return);
         },
         QStringLiteral("TORVA")},
        {"Esc cancels", [](TF_VerificaSenha &d) { QTest::keyClick(d.Senha, Qt::Key_Escape); }, std::nullopt},
        {"Cancela", [](TF_VerificaSenha &d) { d.B_Cancelar->click(); }, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Registered before login() because that call does not return until the dialog closes. The
        // act of each case has to close it.
        cf::test::whenModal([&](QWidget *w) {
            auto *d = qobject_cast<TF_VerificaSenha *>(w);
            ASSERT_TRUE(d);
            // The global pointer refers to the dialog that is open at this moment, not to an
            // earlier one.
            EXPECT_EQ(d, F_VerificaSenha.data());
            c.act(*d);
        });
        EXPECT_EQ(dialogs.login(store.db()), c.user);
    }
}
