// The second-copy dialog on a real store: badge check against the classified carcasses of the
// day, the port choice, the key filter of the badge field and the call back to the station.

#include "db/dialect.h"
#include "db/errors.h"
#include "labels/reprint_dialog.h"
#include "support/modal.h"
#include "support/scripted_dialogs.h"
#include "support/screenshot.h"
#include "support/test_store.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::whenModal;
using Dialog = TF_ClassificacaoFinalSegundaVia;

namespace {

// One print request as the station's callback received it. An empty porta means no single port was
// picked, and an empty banda means the typed code named no side.
struct Call {
    QString codigo, porta, banda;
    // QString counts a null and an empty string as equal, so a {} in an expected Call matches
    // either.
    bool operator==(const Call &o) const { return codigo == o.codigo && porta == o.porta && banda == o.banda; }
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of Call.
// Without it a failed comparison prints raw bytes instead of the three strings.
void PrintTo(const Call &c, std::ostream *os)
{
    *os << '(' << c.codigo.toStdString() << ", " << c.porta.toStdString() << ", " << c.banda.toStdString() << ')';
}

class SegundaViaTest : public ::testing::Test {
protected:
    // Runs anew for each test, after the store member has been built. Company 1 is set on the
    // connection first, so carcass 1001 can serve as a classified badge of another company.
    SegundaViaTest()
    {
        Query q(db(), db().dialect().setEmpresa());
        q.setFloat(QStringLiteral("empresa"), 1);
        q.exec();
        // Carcasses 1 and 2 of company 1 and 1001 of company 2 are classified; the host adds
        // "/" and the sequence to their badges.
        store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 1 WHERE ID_REGISTRO_ABATE IN (1, 2, 1001)"));
    }

    Database &db() { return store.db(); }

    // Opens the dialog as the station does, runs act on it while it is shown, returns the result.
    int run(const QStringList &ports, const std::function<void(Dialog &)> &act, const QDate &day = cf::test::demoDay())
    {
        // The handler is registered before the dialog opens because showSegundaVia returns only
        // when the dialog is finished; code placed after that call could no longer reach it.
        whenModal([&](QWidget *w) {
            auto *d = qobject_cast<Dialog *>(w);
            // A failed ASSERT here leaves only this lambda, so act is skipped while the test
            // itself goes on.
            ASSERT_TRUE(d);
            act(*d);
        });
        // Stands in for the station's printing routine and records what the dialog hands over.
        return showSegundaVia(db(), dialogs, day, ports, [this](const QString &c, const QString &p, const QString &b) {
            calls.push_back({c, p, b});
            // Thrown after the call is recorded, so a failed print still counts as one entry in
            // calls.
            if (failPrinting) throw Error(QStringLiteral("Porta LPT1 indisponível"));
        }, nullptr);
    }

    // Sends real key events, so the text passes the key filter of the field, unlike setText.
    static void type(Dialog &d, const QString &code)
    {
        QTest::keyClicks(d.EditCracha, code);
    }

    cf::test::TestStore store;
    cf::test::ScriptedDialogs dialogs;
    std::vector<Call> calls;
    // Has to be set before run, since the callback reads it while the dialog is open.
    bool failPrinting = false;
};

} // namespace

TEST_F(SegundaViaTest, Components)
{
    Dialog d(db());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Classificação Final Segunda Via"));
    EXPECT_EQ(d.B_Imprime->text(), QStringLiteral("<F9> &Imprime"));
    EXPECT_GE(d.B_Sair->width(), 74);
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Crachá Identificador"));
    EXPECT_EQ(d.EditCracha->size(), QSize(457, 62));
    EXPECT_EQ(d.pnlCracha->height(), 151);
    EXPECT_EQ(d.pnlPortas->height(), 134);
    EXPECT_TRUE(d.pnlPortas->isHidden());
    EXPECT_FALSE(d.Localizar->isVisible());
    EXPECT_FALSE(d.LimparFiltro->isVisible());
    EXPECT_TRUE(d.Localizar->shortcut().isEmpty());
    EXPECT_TRUE(d.LimparFiltro->shortcut().isEmpty());
    // The list is compared line by line, so the order and spelling of the statement are fixed
    // here. The match is on a prefix: with :cracha = '0001' the first four characters of
    // 000120240916A are compared. As substr is used and not LIKE, % and _ are no wildcards.
    EXPECT_EQ(Dialog::Q_ValidaCrachaSql(),
              (QStringList{QStringLiteral("SELECT r.cracha"), QStringLiteral("FROM torva_pec.registro_abate r"),
                           QStringLiteral("WHERE r.classificado = 1"), QStringLiteral("AND r.data_classificacao IS NOT NULL"),
                           QStringLiteral("AND r.data_abate = :data_abate"), QStringLiteral("AND r.codigo_empresa = :codigo_empresa"),
                           QStringLiteral("AND substr(r.cracha, 1, length(:cracha)) = :cracha")}));
}

TEST_F(SegundaViaTest, BadgeFieldKeepsDigitsAandBOnly)
{
    Dialog d(db());
    d.show();
    d.activateWindow();
    // There is a focus widget only once the window is active, so the next check would be
    // unreliable without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    ASSERT_EQ(QApplication::focusWidget(), d.EditCracha);

    // Typed letters are not upper-cased: a and b are dropped like the dash, the blank, x and C,
    // while 0, 1, 2, A, B and 9 stay, giving 012AB9.
    QTest::keyClicks(d.EditCracha, QStringLiteral("0a1-b 2AxB9C"));
    EXPECT_EQ(d.EditCracha->text(), QStringLiteral("012AB9"));
    QTest::keyClick(d.EditCracha, Qt::Key_Backspace);
    EXPECT_EQ(d.EditCracha->text(), QStringLiteral("012AB"));

    // Copy, cut and paste pass; pasted text is upper-cased. Ctrl+A is not one of them.
    QTest::keyClick(d.EditCracha, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(d.EditCracha->hasSelectedText());
    // Selected through the API because the shortcut has just been shown to be blocked; the cut
    // below needs a selection.
    d.EditCracha->selectAll();
    QTest::keyClick(d.EditCracha, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(d.EditCracha->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("012AB"));
    QApplication::clipboard()->setText(QStringLiteral("0001ab"));
    QTest::keyClick(d.EditCracha, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(d.EditCracha->text(), QStringLiteral("0001AB"));
    d.EditCracha->selectAll();
    // Emptied so that the text read back can come only from the copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(d.EditCracha, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("0001AB"));
}

// The typed code gives the badge prefix and the side, but the code handed over is the stored
// badge. Typing 000199999999B finds carcass 1 by 0001 and yields 000120240916A/1 with side B,
// although the stored badge ends in A.
TEST_F(SegundaViaTest, FoundBadgeIsHandedToTheStation)
{
    // The choose step runs before typing and sets the port; ports is the list the dialog is opened
    // with.
    struct Case {
        const char *name;
        QString typed;
        QStringList ports;
        std::function<void(Dialog &)> choose;
        Call expected;
    };
    const auto none = [](Dialog &) {};
    const Case cases[] = {
        {"full code, side A", QStringLiteral("000120240916A"), {}, none, {QStringLiteral("000120240916A/1"), {}, QStringLiteral("A")}},
        {"full code, side B", QStringLiteral("000220240916B"), {}, none, {QStringLiteral("000220240916B/2"), {}, QStringLiteral("B")}},
        {"badge number only: no side", QStringLiteral("0002"), {}, none, {QStringLiteral("000220240916B/2"), {}, {}}},
        {"only the first four count", QStringLiteral("000199999999B"), {}, none, {QStringLiteral("000120240916A/1"), {}, QStringLiteral("B")}},
        {"two printers, both", QStringLiteral("000120240916A"), {QStringLiteral("LPT1"), QStringLiteral("COM1")}, none,
         {QStringLiteral("000120240916A/1"), {}, QStringLiteral("A")}},
        {"two printers, port untouched: the first", QStringLiteral("000120240916A"), {QStringLiteral("LPT1"), QStringLiteral("COM1")},
         [](Dialog &d) { d.rdbPorta->click(); }, {QStringLiteral("000120240916A/1"), QStringLiteral("LPT1"), QStringLiteral("A")}},
        {"two printers, second port", QStringLiteral("000120240916A"), {QStringLiteral("LPT1"), QStringLiteral("COM1")},
         [](Dialog &d) {
             d.rdbPorta->click();
             d.cmbPortas->setCurrentIndex(1);
         },
         {QStringLiteral("000120240916A/1"), QStringLiteral("COM1"), QStringLiteral("A")}},
    };
    // All cases share one fixture, so what the previous case recorded has to be cleared.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        dialogs.clear();
        bool portsShown = false;
        const int result = run(c.ports, [&](Dialog &d) {
            // Read before choose changes anything: with ports given, the panel is visible, all
            // printers are preselected and the port list is disabled until a single port is asked
            // for.
            portsShown = d.pnlPortas->isVisible() && d.rdbTodas->isChecked() && !d.cmbPortas->isEnabled();
            EXPECT_EQ(d.Form, QStringLiteral("F_ClassificacaoFinalPesagem"));
            c.choose(d);
            type(d, c.typed);
            QTest::keyClick(d.EditCracha, Qt::Key_F9);
        });
        // The dialog ends as Rejected even after a successful print, so a caller learns of the
        // copy from the callback and not from the result.
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(portsShown, !c.ports.isEmpty());
        // Guards the index below; a failure here ends the whole test, including the remaining
        // cases.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.expected);
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

TEST_F(SegundaViaTest, BadgeNotFound)
{
    // Carcass 3 is not classified; 5001 is classified but belongs to company 2; blanks give an
    // empty prefix, which matches nothing.
    struct Case { const char *name; QString typed; QDate day; };
    // The last case shows that a quote reaches the statement as a parameter value: the answer is
    // the usual message, not a database error.
    const Case cases[] = {
        {"not classified", QStringLiteral("000320240916A"), cf::test::demoDay()},
        {"another company", QStringLiteral("500120240916A"), cf::test::demoDay()},
        {"another day", QStringLiteral("000120240916A"), cf::test::demoDay().addDays(-1)},
        {"only blanks", QStringLiteral("    "), cf::test::demoDay()},
        {"quote in the code", QStringLiteral("0'1"), cf::test::demoDay()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        dialogs.clear();
        run({}, [&](Dialog &d) {
            d.EditCracha->setText(c.typed); // typed past the key filter
            d.B_Imprime->click();
        }, c.day);
        EXPECT_TRUE(calls.empty());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        // A missing badge is shown as kind "error", whereas an Error thrown by the callback
        // arrives as "exception", as the printing failure test expects.
        EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("error"));
        EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Cracha não encontrado!"));
    }
}

TEST_F(SegundaViaTest, EmptyFieldDoesNothing)
{
    // Captured inside the handler, because the dialog is no longer open once run returns.
    bool stillOpen = false;
    run({}, [&](Dialog &d) {
        cf::test::saveScreenshot(&d, QStringLiteral("F_ClassificacaoFinalSegundaVia"));
        QTest::keyClick(d.EditCracha, Qt::Key_F9);
        stillOpen = d.isVisible();
        d.B_Sair->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

// An Error from the callback must not escape the dialog: it is shown, the code stays in the field
// for another try, and the operator leaves with B_Sair.
TEST_F(SegundaViaTest, PrintingFailureLeavesTheDialogOpenWithTheCode)
{
    failPrinting = true;
    bool stillOpen = false;
    QString kept;
    run({}, [&](Dialog &d) {
        type(d, QStringLiteral("000120240916A"));
        d.B_Imprime->click();
        stillOpen = d.isVisible();
        kept = d.EditCracha->text();
        d.B_Sair->click();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(kept, QStringLiteral("000120240916A"));
    // One attempt was made and recorded; the dialog does not retry by itself.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(dialogs.texts(QStringLiteral("exception")), QStringList{QStringLiteral("Porta LPT1 indisponível")});
}

TEST_F(SegundaViaTest, SizedToItsContents)
{
    int without = 0, with = 0;
    run({}, [&](Dialog &d) {
        without = d.height();
        d.B_Sair->click();
    });
    run({QStringLiteral("LPT1"), QStringLiteral("COM1")}, [&](Dialog &d) {
        with = d.height();
        cf::test::saveScreenshot(&d, QStringLiteral("F_ClassificacaoFinalSegundaVia_portas"));
        d.B_Sair->click();
    });
    // Exactly the height of pnlPortas checked in Components, so hiding the panel must leave no gap
    // and showing it must add no extra spacing.
    EXPECT_EQ(with - without, 134);
}
