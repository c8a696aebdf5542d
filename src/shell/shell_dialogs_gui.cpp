/*
 * Decides which dialogs the shell's messages go through: the object last set, or plain modal Qt
 * boxes when there is none. The choice is made at each operatorDialogs() call, so a reference
 * fetched earlier still points to the former object after a change. The boxes are widgets and need
 * a QApplication before they are shown.
 */
#include "shell/shell_dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

namespace cf::shell {

namespace {

// Plain message boxes until the module's own message, notice and login dialogs take over
// (replace this class with them).
class MessageBoxDialogs final : public OperatorDialogs {
public:
    void message(MessageKind kind, const QString &text, int autoCloseMs) override
    {
        // A kind other than Notice and Warning gets the critical icon.
        const QMessageBox::Icon icon = kind == MessageKind::Notice    ? QMessageBox::Information
                                       : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                      : QMessageBox::Critical;
        QMessageBox box(icon, QString(), text, QMessageBox::Ok);
        // The box is the timer's context object, so closing it by hand first drops the pending
        // call. Zero or less leaves it open until the operator answers.
        if (autoCloseMs > 0) QTimer::singleShot(autoCloseMs, &box, &QMessageBox::accept);
        box.exec();
    }
    QString choosePort(const QString &text) override
    {
        const QStringList ports{QStringLiteral("PRN"),  QStringLiteral("LPT1"), QStringLiteral("LPT2"),
                                QStringLiteral("LPT3"), QStringLiteral("COM1"), QStringLiteral("COM2"),
                                QStringLiteral("COM3"), QStringLiteral("TSPRN")};
        bool ok = false;
        const QString port = QInputDialog::getItem(nullptr, QString(), text, ports, 0, false, &ok);
        // Cancel gives "PRN", the first entry. The list is not editable, so the result is one of
        // these names.
        return ok ? port : ports.first();
    }
    int question(const QString &text) override
    {
        // Whatever is not Yes, closing the box included, counts as RespostaNao.
        return QMessageBox::question(nullptr, QString(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                   ? RespostaSim
                   : RespostaNao;
    }
    void notice(const QString &caption, const QString &text) override
    {
        QMessageBox::information(nullptr, caption, text);
    }
    void warning(const QString &caption, const QString &text) override { QMessageBox::warning(nullptr, caption, text); }
    void error(const QString &caption, const QString &text) override { QMessageBox::critical(nullptr, caption, text); }
    void showException(const QString &text) override { QMessageBox::critical(nullptr, QString(), text); }
    std::optional<QString> input(const QString &caption, const QString &prompt, const QString &initial) override
    {
        bool ok = false;
        const QString v = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, initial, &ok);
        // An empty text confirmed with OK is still a value; only Cancel gives nullopt.
        return ok ? std::optional<QString>(v) : std::nullopt;
    }
    std::optional<QString> login(Database &) override { return std::nullopt; }
    std::optional<QString> choosePrinter(const QStringList &) override { return std::nullopt; }
};

// Not owned: whoever sets it must keep the object alive until another one or nullptr takes its
// place.
OperatorDialogs *g_dialogs = nullptr;

} // namespace

void setOperatorDialogs(OperatorDialogs *dialogs) { g_dialogs = dialogs; }

OperatorDialogs &operatorDialogs()
{
    static MessageBoxDialogs fallback;
    return g_dialogs ? *g_dialogs : fallback;
}

} // namespace cf::shell
