#pragma once
// Operator answers from a script; everything shown is recorded for the test to check.

#include "dialogs/operator_dialogs.h"

#include <QStringList>
#include <deque>
#include <optional>

namespace cf::test {

struct Shown {
    // "message", "port", "question", "notice", "warning", "error", "exception", "input", "login", "printer"
    QString kind;
    QString caption;
    QString text;
    MessageKind level = MessageKind::Error; // what a message, notice, warning, error or exception is
};

class ScriptedDialogs : public OperatorDialogs {
public:
    std::deque<int> questionAnswers;                 // default: RespostaSim
    std::deque<QString> portAnswers;                 // default: "PRN"
    std::deque<std::optional<QString>> inputAnswers; // default: nullopt (cancel)
    std::deque<std::optional<QString>> loginAnswers; // default: nullopt (failed)
    std::deque<std::optional<QString>> printerAnswers; // default: "" (all printers)
    std::vector<Shown> shown;

    void message(MessageKind kind, const QString &text, int) override
    {
        shown.push_back({QStringLiteral("message"), {}, text, kind});
    }
    QString choosePort(const QString &text) override
    {
        shown.push_back({QStringLiteral("port"), {}, text});
        return pop(portAnswers, QStringLiteral("PRN"));
    }
    int question(const QString &text) override
    {
        shown.push_back({QStringLiteral("question"), {}, text});
        return pop(questionAnswers, int(RespostaSim));
    }
    void notice(const QString &caption, const QString &text) override
    {
        shown.push_back({QStringLiteral("notice"), caption, text, MessageKind::Notice});
    }
    void warning(const QString &caption, const QString &text) override
    {
        shown.push_back({QStringLiteral("warning"), caption, text, MessageKind::Warning});
    }
    void error(const QString &caption, const QString &text) override { shown.push_back({QStringLiteral("error"), caption, text}); }
    void showException(const QString &text) override { shown.push_back({QStringLiteral("exception"), {}, text}); }
    std::optional<QString> input(const QString &caption, const QString &prompt, const QString &) override
    {
        shown.push_back({QStringLiteral("input"), caption, prompt});
        return pop(inputAnswers, std::optional<QString>());
    }
    std::optional<QString> login(Database &) override
    {
        shown.push_back({QStringLiteral("login"), {}, {}});
        return pop(loginAnswers, std::optional<QString>());
    }
    std::optional<QString> choosePrinter(const QStringList &ports) override
    {
        shown.push_back({QStringLiteral("printer"), {}, ports.join(u',')});
        return pop(printerAnswers, std::optional<QString>(QString()));
    }

    // The kind of the last thing shown with this text (nullopt: never shown).
    std::optional<MessageKind> levelOf(const QString &text) const
    {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->text == text) return it->level;
        return std::nullopt;
    }
    QStringList texts(const QString &kind = {}) const
    {
        QStringList out;
        for (const auto &s : shown)
            if (kind.isEmpty() || s.kind == kind) out << s.text;
        return out;
    }
    void clear() { shown.clear(); }

private:
    // GCC 12 at -O2 takes the copy of a queued std::optional<QString> for uninitialized (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    template <typename T> static T pop(std::deque<T> &q, T fallback)
    {
        if (q.empty()) return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

} // namespace cf::test
