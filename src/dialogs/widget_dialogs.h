#pragma once
// The module's dialogs behind the operator dialogs interface.

#include "dialogs/operator_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace cf {

class WidgetDialogs : public OperatorDialogs {
public:
    // owner: the screen that the message dialog and the standard boxes belong to (may be null).
    explicit WidgetDialogs(QWidget *owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget *owner) { m_owner = owner; }
    QWidget *owner() const { return m_owner; }
    // The dialogs the login dialog shows its failure through (a wrapper that logs, around these);
    // null: these.
    void setShownThrough(OperatorDialogs *outer) { m_outer = outer; }

    // autoCloseMs > 0: the message goes in the large label and a timer clicks OK after that time.
    void message(MessageKind kind, const QString &text, int autoCloseMs = 0) override;
    QString choosePort(const QString &text) override;
    int question(const QString &text) override;
    void notice(const QString &caption, const QString &text) override;
    void warning(const QString &caption, const QString &text) override;
    void error(const QString &caption, const QString &text) override;
    void showException(const QString &text) override;
    std::optional<QString> input(const QString &caption, const QString &prompt, const QString &initial) override;
    std::optional<QString> login(Database &db) override;
    // The printer-port dialog: nullopt unless OK; "" for both printers, else the chosen port.
    std::optional<QString> choosePrinter(const QStringList &ports) override;

private:
    QPointer<QWidget> m_owner;
    OperatorDialogs *m_outer = nullptr;
};

} // namespace cf
