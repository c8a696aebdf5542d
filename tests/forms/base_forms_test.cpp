// Base forms on real widgets: key preview, Enter as next control, the grid rule, the close
// command and modal results.

#include "forms/base/single_form.h"
#include "support/screenshot.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace cf;

namespace {

// A screen as the module's screens are built on the base.
class Screen : public TCF_Single_Form7 {
public:
    // The controls are created in the order first, second, grid, which Qt also takes as their tab
    // order; the Enter test counts on it. The model has rows 0 and 1 and columns 0 to 2, so the
    // grid test can use row 1 and has a last column to wrap from.
    Screen()
    {
        setWindowTitle(QStringLiteral("Tela de teste"));
        first = new QLineEdit(ClientArea);
        first->setGeometry(10, 10, 150, 22);
        second = new QLineEdit(ClientArea);
        second->setGeometry(10, 40, 150, 22);
        model = new QStandardItemModel(2, 3, this);
        grid = new QTableView(ClientArea);
        grid->setGeometry(10, 70, 400, 150);
        grid->setModel(model);
    }

    void B_SairClick() override
    {
        // The hook runs before anything else, so when it throws, neither the "own" step nor the
        // base class's closing happens and the screen stays open.
        if (failure) failure();
        closingSteps << QStringLiteral("own");
        TCF_Single_Form7::B_SairClick();
    }
    // Key is a reference: what is left in it goes on to the base handler. A null QChar drops the
    // character, so typing "xa1" leaves "b1" in the edit.
    void FormKeyPress(QObject *Sender, QChar &Key) override
    {
        if (Key == u'x') Key = QChar(); // a command letter never reaches the fields
        else if (Key == u'a') Key = u'b';
        TCF_Single_Form7::FormKeyPress(Sender, Key);
    }

    QLineEdit *first;
    QLineEdit *second;
    QStandardItemModel *model;
    QTableView *grid;
    QStringList closingSteps;
    // Empty unless a test sets it; the error test puts a throwing function here.
    std::function<void()> failure;
};

// Focus checks need an active window, since QApplication::focusWidget() is null without one. The
// ASSERT leaves only this helper, so the calling test still goes on after a failure here.
void showActive(QWidget &w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

} // namespace

TEST(BaseForms, EnterInAnEditMovesToTheNextControlAndTypesNothing)
{
    Screen s;
    showActive(s);
    s.first->setFocus();
    QTest::keyClicks(s.first, QStringLiteral("12"));
    QTest::keyClick(s.first, Qt::Key_Return);
    // Return moved the focus and added nothing to the text.
    EXPECT_EQ(s.first->text(), QStringLiteral("12"));
    EXPECT_EQ(QApplication::focusWidget(), s.second);
    QTest::keyClick(s.second, Qt::Key_Enter); // keypad Enter too
    EXPECT_EQ(QApplication::focusWidget(), s.grid);
    cf::test::saveScreenshot(&s, QStringLiteral("CF_Single_Form7"));
}

TEST(BaseForms, DescendantSeesCharactersBeforeTheFocusedControl)
{
    Screen s;
    showActive(s);
    s.first->setFocus();
    QTest::keyClicks(s.first, QStringLiteral("xa1"));
    EXPECT_EQ(s.first->text(), QStringLiteral("b1"));
}

TEST(BaseForms, EnterInAGridStepsTheColumnAndTheGridStillGetsIt)
{
    struct Case { int from; int to; };
    // Row 1 is kept throughout; from the last column, 2, Enter wraps to column 0 of the same row.
    const Case cases[] = {{0, 1}, {1, 2}, {2, 0}};
    Screen s;
    showActive(s);
    QSignalSpy activated(s.grid, &QAbstractItemView::activated);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        s.grid->setFocus();
        s.grid->setCurrentIndex(s.model->index(1, c.from));
        // Signals of earlier cases are dropped, so the count of 1 below belongs to this key press
        // alone.
        activated.clear();
        QTest::keyClick(s.grid, Qt::Key_Return);
        EXPECT_EQ(s.grid->currentIndex(), s.model->index(1, c.to));
        EXPECT_EQ(QApplication::focusWidget(), s.grid);
        ASSERT_EQ(activated.count(), 1);
        // The signal carries the index after the step: starting at column 0 it reports column 1.
        // The column therefore has to change before the grid handles the key.
        EXPECT_EQ(activated.at(0).at(0).value<QModelIndex>(), s.model->index(1, c.to));
    }
}

TEST(BaseForms, PopupMenuShowsOnlyTheCloseCommand)
{
    Screen s;
    QStringList visible;
    // Hidden actions are skipped, so the menu may hold more entries than the separator and the
    // close command expected below.
    for (QAction *a : s.Main_PopupMenu->actions())
        if (a->isVisible()) visible << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(visible, (QStringList{QStringLiteral("-"), QStringLiteral("&Sair")}));
    EXPECT_EQ(s.Sair1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
    EXPECT_EQ(s.B_Sair->text(), QStringLiteral("&Sair"));
    EXPECT_EQ(s.B_Sair->toolTip(), QStringLiteral("Fechar a janela"));
    EXPECT_EQ(s.B_Sair->focusPolicy(), Qt::NoFocus);
}

TEST(BaseForms, ModalResults)
{
    // result is what exec() returns; steps is what B_SairClick recorded, empty when the screen
    // ended by another route.
    struct Case {
        const char *name;
        std::function<void(Screen &)> act;
        int result;
        QStringList steps;
    };
    const Case cases[] = {
        {"Ctrl+F4 runs the screen's own closing", [](Screen &s) { QTest::keyClick(s.first, Qt::Key_F4, Qt::ControlModifier); },
         QDialog::Rejected, {QStringLiteral("own")}},
        {"the close button", [](Screen &s) { s.B_Sair->click(); }, QDialog::Rejected, {QStringLiteral("own")}},
        {"a result set before closing is lost",
         [](Screen &s) {
             // close() turns the Accepted set here into Rejected, and it does not pass through
             // B_SairClick, hence no steps.
             s.setResult(QDialog::Accepted);
             s.close();
         },
         QDialog::Rejected, {}},
        {"a result without closing ends the loop with it", [](Screen &s) { s.done(QDialog::Accepted); }, QDialog::Accepted, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        bool escaped = false;
        // exec() blocks, so the actions are queued first and run once its event loop starts. The
        // reference captures hold because exec() returns within the same iteration.
        QTimer::singleShot(0, &s, [&] {
            s.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&s));
            s.first->setFocus();
            // Esc does not close these screens.
            QTest::keyClick(s.first, Qt::Key_Escape);
            // Read before act() ends the dialog: true means that the screen was still showing
            // after Esc.
            escaped = s.isVisible();
            c.act(s);
        });
        EXPECT_EQ(s.exec(), c.result);
        EXPECT_TRUE(escaped);
        EXPECT_EQ(s.closingSteps, c.steps);
    }
}

TEST(BaseForms, AnErrorInAHandlerIsShownAndASilentAbortIsNot)
{
    struct Case { const char *name; std::function<void()> failure; QStringList shown; };
    const Case cases[] = {
        {"error", [] { throw Error(QStringLiteral("Falhou")); }, {QStringLiteral("Falhou")}},
        {"silent abort", [] { throw SilentAbort(); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the screen, so it is destroyed after the screen that was given its
        // address.
        cf::test::ScriptedDialogs answers;
        Screen s;
        s.setDialogs(&answers);
        s.failure = c.failure;
        showActive(s);
        QTest::keyClick(s.first, Qt::Key_F4, Qt::ControlModifier);
        EXPECT_EQ(answers.texts(QStringLiteral("exception")), c.shown);
        // Both exceptions leave B_SairClick before the base class closes the window, so it stays
        // visible whether or not a message was shown.
        EXPECT_TRUE(s.isVisible());
    }
}
