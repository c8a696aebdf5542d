#pragma once
// Writes every warning, error and refusal the operator is shown to the module's error log, with the
// badge being handled, and then shows it through the dialogs it wraps. Notices are only shown.

#include "dialogs/operator_dialogs.h"

#include <functional>
#include <memory>

namespace cf {

class LoggingDialogs : public OperatorDialogs {
public:
    explicit LoggingDialogs(OperatorDialogs &inner) : m_inner(&inner) {}
    explicit LoggingDialogs(std::unique_ptr<OperatorDialogs> inner) : m_owned(std::move(inner)), m_inner(m_owned.get())
    {}

    // The badge being handled when something is shown (empty: none).
    void setBadgeSource(std::function<QString()> badge) { m_badge = std::move(badge); }
    OperatorDialogs &inner() { return *m_inner; }

    void message(MessageKind kind, const QString &text, int autoCloseMs = 0) override;
    QString choosePort(const QString &text) override { return m_inner->choosePort(text); }
    // A question answered No refuses what it asked about (a badge out of sequence): logged.
    int question(const QString &text) override;
    void notice(const QString &caption, const QString &text) override { m_inner->notice(caption, text); }
    void warning(const QString &caption, const QString &text) override;
    void error(const QString &caption, const QString &text) override;
    void showException(const QString &text) override;
    std::optional<QString> input(const QString &caption, const QString &prompt, const QString &initial) override
    {
        return m_inner->input(caption, prompt, initial);
    }
    std::optional<QString> login(Database &db) override { return m_inner->login(db); }
    std::optional<QString> choosePrinter(const QStringList &ports) override { return m_inner->choosePrinter(ports); }

private:
    QString badge() const;
    void log(const QString &what, const QString &text) const;

    std::unique_ptr<OperatorDialogs> m_owned;
    OperatorDialogs *m_inner;
    std::function<QString()> m_badge;
};

} // namespace cf
