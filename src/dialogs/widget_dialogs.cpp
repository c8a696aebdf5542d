#include "dialogs/widget_dialogs.h"

#include "dialogs/aviso.h"
#include "dialogs/mensagem7.h"
#include "dialogs/verifica_senha.h"
#include "labels/portas_impressoras_dialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace cf {

void WidgetDialogs::message(const QString &text, int autoCloseMs)
{
    QPointer<TF_Mensagem7> dlg = new TF_Mensagem7(m_owner);
    F_Mensagem7 = dlg;
    if (autoCloseMs > 0) {
        dlg->useLargeLabel(text);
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
    if (!dlg) return QStringLiteral("PRN");
    const QString port = dlg->ComboBox1->currentText();
    delete dlg.data();
    return port;
}

int WidgetDialogs::question(const QString &text)
{
    TF_Aviso dlg(nullptr);
    dlg.setQuestion(text);
    dlg.btnOk->hide();
    dlg.exec();
    return dlg.resposta;
}

void WidgetDialogs::warning(const QString &caption, const QString &text)
{
    QMessageBox::warning(m_owner, caption, text, QMessageBox::Ok);
}

void WidgetDialogs::error(const QString &caption, const QString &text)
{
    QMessageBox::critical(m_owner, caption, text, QMessageBox::Ok);
}

void WidgetDialogs::showException(const QString &text)
{
    QMessageBox::critical(m_owner, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

std::optional<QString> WidgetDialogs::input(const QString &caption, const QString &prompt, const QString &initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_owner, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> WidgetDialogs::login(Database &db)
{
    TF_VerificaSenha dlg(db, nullptr);
    dlg.setDialogs(m_outer ? m_outer : this);
    F_VerificaSenha = &dlg;
    dlg.exec();
    if (!dlg.Conectou) return std::nullopt;
    return dlg.Usuario->text();
}

std::optional<QString> WidgetDialogs::choosePrinter(const QStringList &ports)
{
    TF_ClassificacaoFinalPortasImpressoras dlg(nullptr);
    dlg.setDialogs(this);
    dlg.cmbPortas->addItems(ports);
    dlg.rdbTodas->setChecked(true);
    if (dlg.exec() != TF_ClassificacaoFinalPortasImpressoras::Ok) return std::nullopt;
    return dlg.portaEscolhida();
}

} // namespace cf
