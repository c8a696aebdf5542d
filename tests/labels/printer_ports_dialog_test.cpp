// The printer-port dialog of the last-label reprint, shown for real and answered by acting on
// the modal dialog.

#include "dialogs/widget_dialogs.h"
#include "labels/printer_ports_dialog.h"
#include "support/modal.h"
#include "support/screenshot.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::whenModal;
using Dialog = TF_ClassificacaoFinalPortasImpressoras;

namespace {

// Two entries are the fewest that tell the list's states apart: index 0, index 1 and -1 for no
// selection.
const QStringList kPorts{QStringLiteral("LPT1"), QStringLiteral("COM1")};

// The EXPECT records a failure but does not stop the test, so a wrong or missing widget comes back
// as null and the caller has to test for it before use.
Dialog *portDialog(QWidget *w)
{
    auto *d = qobject_cast<Dialog *>(w);
    EXPECT_TRUE(d != nullptr);
    return d;
}

} // namespace

TEST(PortasImpressorasDialog, Components)
{
    Dialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Classificação Final Portas Impressoras"));
    EXPECT_EQ(d.size(), QSize(384, 198));
    EXPECT_EQ(d.B_Imprime->text(), QStringLiteral("<F9> &Imprime"));
    EXPECT_TRUE(d.B_Imprime->font().bold());
    EXPECT_EQ(d.grpbPortas->title(), QStringLiteral("Imprimir"));
    EXPECT_EQ(d.rdbTodas->text(), QStringLiteral("Ambas as Portas"));
    EXPECT_EQ(d.rdbPorta->text(), QStringLiteral("Porta"));
    EXPECT_FALSE(d.cmbPortas->isEditable());
}

TEST(PortasImpressorasDialog, RadioButtonsDriveThePortList)
{
    Dialog d;
    d.cmbPortas->addItems(kPorts);
    d.rdbTodas->setChecked(true); // as the caller does: runs rdbTodasClick
    EXPECT_EQ(d.cmbPortas->currentIndex(), -1);
    EXPECT_FALSE(d.cmbPortas->isEnabled());

    d.rdbPorta->click();
    EXPECT_EQ(d.cmbPortas->currentIndex(), 0);
    EXPECT_TRUE(d.cmbPortas->isEnabled());
    EXPECT_EQ(d.portaEscolhida(), QStringLiteral("LPT1"));

    // COM1 is selected first so that the return to LPT1 below proves something: a dialog that kept
    // the earlier choice would show COM1 there.
    d.cmbPortas->setCurrentIndex(1);
    d.rdbTodas->click();
    EXPECT_EQ(d.cmbPortas->currentIndex(), -1);
    EXPECT_FALSE(d.cmbPortas->isEnabled());
    // An empty name stands for both printers. QString() compares equal to an empty string, so null
    // and empty are not told apart here.
    EXPECT_EQ(d.portaEscolhida(), QString());

    d.rdbPorta->click(); // back to one port: the first again, not the one chosen before
    EXPECT_EQ(d.cmbPortas->currentText(), QStringLiteral("LPT1"));
}

TEST(PortasImpressorasDialog, ModalResults)
{
    // act runs while exec() is blocked in its own event loop, and result is the value exec() must
    // then return.
    struct Case { const char *name; std::function<void(Dialog &)> act; int result; };
    const Case cases[] = {
        {"Imprime button", [](Dialog &d) { d.B_Imprime->click(); }, Dialog::Ok},
        {"F9", [](Dialog &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9); }, Dialog::Ok},
        {"Sair button", [](Dialog &d) { d.B_Sair->click(); }, Dialog::No},
        {"Sair menu command", [](Dialog &d) { d.Sair1->trigger(); }, Dialog::No},
        {"close box", [](Dialog &d) { d.close(); }, Dialog::Cancel},
        {"Esc does not close", [](Dialog &d) {
             // With Esc ignored nothing else would end exec(), so the case closes the dialog
             // itself and gets Cancel. The visibility test avoids a second close if Esc had
             // already ended it.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
             if (d.isVisible()) d.close();
         }, Dialog::Cancel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Dialog d;
        d.cmbPortas->addItems(kPorts);
        d.rdbTodas->setChecked(true);
        // Registered before exec(), because exec() does not return until the action has ended the
        // dialog.
        whenModal([&](QWidget *) { c.act(d); });
        EXPECT_EQ(d.exec(), c.result);
    }
}

TEST(PortasImpressorasDialog, ChoosePrinterGivesThePortOnlyAfterOk)
{
    struct Case {
        const char *name;
        std::function<void(Dialog &)> act;
        // Three outcomes: nullopt means do not print, an empty string means both printers, and a
        // name means that port alone.
        std::optional<QString> port;
    };
    const Case cases[] = {
        {"both printers", [](Dialog &d) { d.B_Imprime->click(); }, QString()},
        {"one port, list untouched: the first", [](Dialog &d) {
             d.rdbPorta->click();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
         }, QStringLiteral("LPT1")},
        {"the second port", [](Dialog &d) {
             d.rdbPorta->click();
             d.cmbPortas->setCurrentIndex(1);
             d.B_Imprime->click();
         }, QStringLiteral("COM1")},
        {"port chosen, then Sair", [](Dialog &d) {
             d.rdbPorta->click();
             d.B_Sair->click();
         }, std::nullopt},
        {"close box", [](Dialog &d) { d.close(); }, std::nullopt},
    };
    WidgetDialogs dialogs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts false, so the check after the call also fails when the action never ran or the
        // widget was of another type.
        bool startsOnBoth = false;
        whenModal([&](QWidget *w) {
            Dialog *d = portDialog(w);
            if (!d) return;
            // Read before act changes the buttons and the list; the count of 2 shows that
            // choosePrinter filled in kPorts.
            startsOnBoth = d->rdbTodas->isChecked() && !d->cmbPortas->isEnabled() && d->cmbPortas->currentIndex() == -1
                           && d->cmbPortas->count() == 2;
            // Only the "both printers" case has a port that is present and empty, so the picture
            // is taken once, with the dialog still in its opening state.
            if (c.port && c.port->isEmpty()) cf::test::saveScreenshot(d, QStringLiteral("F_ClassificacaoFinalPortasImpressoras"));
            c.act(*d);
        });
        EXPECT_EQ(dialogs.choosePrinter(kPorts), c.port);
        EXPECT_TRUE(startsOnBoth);
    }
}
