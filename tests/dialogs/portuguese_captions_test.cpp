// The operator's dialogs in one language and one look: the standard buttons take Qt's own
// Portuguese captions once the module has the application, and warnings and errors come in the
// large message dialog.

#include "dialogs/question_dialog.h"
#include "dialogs/message_dialog.h"
#include "dialogs/standard_captions.h"
#include "dialogs/widget_dialogs.h"
#include "shell/module.h"
#include "support/modal.h"
#include "support/screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::whenModal;

// The order of steps matters: the English caption can be seen only before ensureApplication()
// first runs in this process, and the Portuguese captions only after it.
TEST(PortugueseCaptions, StandardButtonsAfterTheModuleTakesTheApplication)
{
    // The test program's application has no translation until the module reuses it.
    EXPECT_EQ(standardCaption(QDialogButtonBox::Yes), QStringLiteral("&Yes"));
    // Fatal, because the caption checks that follow mean nothing if the module could not take the
    // application.
    ASSERT_TRUE(shell::ensureApplication());
    ASSERT_TRUE(shell::ensureApplication()); // once is enough; a second call changes nothing

    const struct {
        QDialogButtonBox::StandardButton button;
        const char *caption;
    } cases[] = {
        {QDialogButtonBox::Yes, "&Sim"},
        {QDialogButtonBox::No, "&Não"},
        {QDialogButtonBox::Cancel, "Cancelar"},
        {QDialogButtonBox::Ok, "OK"},
    };
    // The captions are read as UTF-8 because "&Não" holds a letter outside ASCII. The & marks the
    // shortcut letter and is part of the text compared.
    for (const auto &c : cases) EXPECT_EQ(standardCaption(c.button), QString::fromUtf8(c.caption)) << c.caption;

    WidgetDialogs dialogs;
    QStringList captions;
    // The captions are copied while the question is open, so they are the ones the operator sees
    // and not just what standardCaption() returns.
    whenModal([&](QWidget *w) {
        auto *a = qobject_cast<TF_Aviso *>(w);
        ASSERT_TRUE(a);
        captions << a->btnSim->text() << a->btnNao->text();
        cf::test::saveScreenshot(a, QStringLiteral("F_Aviso_pt"));
        // Yes has the focus, so Return must give RespostaSim.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(dialogs.question(QStringLiteral("Existe sequência anterior a 12 não impressa.\rDeseja realmente continuar?")), RespostaSim);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("&Sim"), QStringLiteral("&Não")}));

    // This dialog is never shown: its captions must already be in place once it has been
    // constructed.
    TF_Mensagem7 m;
    EXPECT_EQ(m.SpeedButton1->text(), QStringLiteral("OK"));
    EXPECT_EQ(m.btnCancelar->text(), QStringLiteral("Cancelar"));
}

// Warnings, errors and exceptions all arrive in TF_Mensagem7. showException() is given no title,
// so the "Erro" expected for it comes from the dialogs themselves.
TEST(LargeNotices, WarningsAndErrorsUseTheLargeMessageAndShowTheWholeText)
{
    // The carriage return must reach the panel as a newline, which is why the expected text
    // replaces it.
    const QString longText = QStringLiteral("Problemas ao enviar dados para a impressora !\r"
                                            "A carcaça foi gravada; as etiquetas ficaram pendentes (F7 / XALTP).");
    const struct {
        const char *name;
        std::function<void(WidgetDialogs &)> show;
        QString title, text;
    } cases[] = {
        {"warning", [](WidgetDialogs &d) { d.warning(QStringLiteral("Aviso"), QStringLiteral("Layout inativo")); }, QStringLiteral("Aviso"),
         QStringLiteral("Layout inativo")},
        {"error", [](WidgetDialogs &d) { d.error(QStringLiteral("Erro"), QStringLiteral("Operação não permitida!")); }, QStringLiteral("Erro"),
         QStringLiteral("Operação não permitida!")},
        {"error reaching a handler, long", [&](WidgetDialogs &d) { d.showException(longText); }, QStringLiteral("Erro"),
         QString(longText).replace(u'\r', u'\n')},
    };
    WidgetDialogs dialogs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString title, text;
        bool fits = false;
        whenModal([&](QWidget *w) {
            auto *m = qobject_cast<TF_Mensagem7 *>(w);
            ASSERT_TRUE(m);
            title = m->windowTitle();
            text = m->Panel1->text();
            // Measures the text wrapped to the panel's inner width. The rectangle returned grows
            // beyond the panel when the text is too long, so comparing the heights reveals cut-off
            // lines; it holds only if the panel wraps words too, hence the second condition.
            const QRect need = m->Panel1->fontMetrics().boundingRect(m->Panel1->contentsRect(), Qt::TextWordWrap | Qt::AlignCenter, text);
            fits = need.height() <= m->Panel1->contentsRect().height() && m->Panel1->wordWrap();
            // The screenshot is chosen by the ending of the case's name, so renaming that case
            // would silently drop the picture.
            if (QString::fromLatin1(c.name).endsWith(QLatin1String("long"))) cf::test::saveScreenshot(m, QStringLiteral("F_Mensagem7_error"));
            m->SpeedButton1->click();
        });
        c.show(dialogs);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(fits);
    }
}
