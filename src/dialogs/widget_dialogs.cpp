/*
 * Implements the operator dialogs with real windows: each call builds a dialog, runs it modally
 * and turns its state into the return value. Messages and boxes with one button share the large
 * message dialog, which is also published in F_Mensagem7 while it runs. The calls block until the
 * operator closes the dialog.
 */
#include "dialogs/widget_dialogs.h"

#include "dialogs/login_dialog.h"
#include "dialogs/message_dialog.h"
#include "dialogs/question_dialog.h"
#include "labels/printer_ports_dialog.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>

namespace cf {

namespace {

// Notices, warnings and errors in the large message style: the caption as the title, the kind's
// icon at the left of the large red panel, the text fitted to it (see TF_Mensagem7::fitText).
void largeNotice(QWidget *owner, const QString &caption, const QString &text, MessageKind kind)
{
    // exec() runs a nested event loop in which the dialog can be destroyed. The QPointer then
    // turns null, and the delete at the end does nothing.
    QPointer<TF_Mensagem7> dlg = new TF_Mensagem7(owner);
    F_Mensagem7 = dlg;
    dlg->setPlaysErrorSound(playsErrorSound(kind));
    const QStyle::StandardPixmap icon = kind == MessageKind::Notice    ? QStyle::SP_MessageBoxInformation
                                        : kind == MessageKind::Warning ? QStyle::SP_MessageBoxWarning
                                                                       : QStyle::SP_MessageBoxCritical;
    if (!caption.isEmpty()) dlg->setWindowTitle(caption);
    constexpr int kIcone = 48;
    auto *glyph = new QLabel(dlg->Panel1);
    glyph->setObjectName(QStringLiteral("iconeAviso"));
    glyph->setPixmap(dlg->style()->standardIcon(icon).pixmap(kIcone, kIcone));
    glyph->setFixedSize(kIcone, kIcone);
    // The icon covers x 12 to 60, so a left margin of 60 (48 + 12) makes the text start beside it
    // and not under it.
    dlg->Panel1->setContentsMargins(kIcone + 12, 0, 0, 0);
    QLabel *panel = dlg->Panel1;
    dlg->fitText(panel, text.trimmed(), TF_Mensagem7::kMenorLetraPainel);
    // Centred on the height the panel has after the text was fitted: a panel 160 high puts the
    // icon at y 56.
    glyph->move(12, (panel->height() - kIcone) / 2);
    dlg->exec();
    delete dlg.data();
}

} // namespace

void WidgetDialogs::message(MessageKind kind, const QString &text, int autoCloseMs)
{
    QPointer<TF_Mensagem7> dlg = new TF_Mensagem7(m_owner);
    F_Mensagem7 = dlg;
    dlg->setPlaysErrorSound(playsErrorSound(kind));
    if (autoCloseMs > 0) {
        dlg->useLargeLabel(text);
        // The timer starts before exec() and fires inside its loop. With dlg as context it is
        // cancelled when the dialog is destroyed, and the visibility test keeps it from clicking
        // OK on one already closed.
        QTimer::singleShot(autoCloseMs, dlg, [] {
            if (F_Mensagem7 && F_Mensagem7->isVisible()) F_Mensagem7->SpeedButton1->click();
        });
    } else {
        dlg->usePanel(text);
    }
    dlg->exec();
    delete dlg.data();
}

QString WidgetDialogs::choosePort(const QString &text)
{
    QPointer<TF_Mensagem7> dlg = new TF_Mensagem7(nullptr);
    F_Mensagem7 = dlg;
    dlg->usePortChoice(text);
    dlg->exec();
    // The dialog was destroyed while it ran, so its list can no longer be read; the list's
    // starting value is returned instead.
    if (!dlg) return QStringLiteral("PRN");
    const QString port = dlg->ComboBox1->currentText();
    delete dlg.data();
    return port;
}

// Returns 6 for Yes, 7 for No or Esc, and 0 when the box is closed from its title bar, so callers
// must not treat every answer other than 7 as a Yes.
int WidgetDialogs::question(const QString &text)
{
    TF_Aviso dlg(nullptr);
    // Its title bar names the station rather than the program.
    dlg.setWindowTitle(QStringLiteral("Classificação Final"));
    dlg.setQuestion(text);
    dlg.btnOk->hide();
    dlg.exec();
    return dlg.resposta;
}

void WidgetDialogs::notice(const QString &caption, const QString &text)
{
    largeNotice(m_owner, caption, text, MessageKind::Notice);
}

void WidgetDialogs::warning(const QString &caption, const QString &text)
{
    largeNotice(m_owner, caption, text, MessageKind::Warning);
}

void WidgetDialogs::error(const QString &caption, const QString &text)
{
    largeNotice(m_owner, caption, text, MessageKind::Error);
}

void WidgetDialogs::showException(const QString &text)
{
    largeNotice(m_owner, QStringLiteral("Erro"), text, MessageKind::Error);
}

std::optional<QString> WidgetDialogs::input(const QString &caption, const QString &prompt, const QString &initial)
{
    QInputDialog dlg(m_owner);
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextValue(initial);
    // Wide enough for its title (the window manager's bar adds its buttons and a larger type).
    QFont title = dlg.font();
    title.setBold(true);
    // One and a half times the caption's bold width plus 160 pixels: a caption 200 wide gives a
    // minimum of 460.
    dlg.setMinimumWidth(QFontMetrics(title).horizontalAdvance(caption) * 3 / 2 + 160);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    // An accepted empty text comes back as an empty string, which differs from the nullopt of a
    // cancel.
    return dlg.textValue();
}

std::optional<QString> WidgetDialogs::login(Database &db)
{
    TF_VerificaSenha dlg(db, nullptr);
    dlg.setDialogs(m_outer ? m_outer : this);
    F_VerificaSenha = &dlg;
    dlg.exec();
    // Conectou decides, not the result of exec(): however the dialog ended, without a successful
    // login there is no user name.
    if (!dlg.Conectou) return std::nullopt;
    return dlg.Usuario->text();
}

std::optional<QString> WidgetDialogs::choosePrinter(const QStringList &ports)
{
    TF_ClassificacaoFinalPortasImpressoras dlg(nullptr);
    dlg.setDialogs(this);
    dlg.cmbPortas->addItems(ports);
    // All printers is the preselected choice, so OK without a further click does not pick a single
    // port.
    dlg.rdbTodas->setChecked(true);
    if (dlg.exec() != TF_ClassificacaoFinalPortasImpressoras::Ok) return std::nullopt;
    return dlg.portaEscolhida();
}

} // namespace cf
