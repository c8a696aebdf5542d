/*
 * Adds logging around another set of operator dialogs. Warnings, errors and exceptions are logged
 * before they are shown, so the entry exists while the operator still has the dialog open; a
 * question can be logged only once it is answered.
 */
#include "dialogs/logging_dialogs.h"

#include "shell/error_log.h"

namespace cf {

QString LoggingDialogs::badge() const
{
    // With no source set, or one that throws, the badge is empty: a failing lookup must not keep
    // the message from being logged and shown.
    try {
        if (m_badge) return m_badge();
    } catch (...) {}
    return QString();
}

void LoggingDialogs::log(const QString &what, const QString &text) const { logError(what, text, badge()); }

void LoggingDialogs::message(MessageKind kind, const QString &text, int autoCloseMs)
{
    if (isLogged(kind)) log(QStringLiteral("Message"), text);
    m_inner->message(kind, text, autoCloseMs);
}

int LoggingDialogs::question(const QString &text)
{
    // Read before the answer: the answer may clear the badge field.
    const QString b = badge();
    const int answer = m_inner->question(text);
    if (answer == RespostaNao) logError(QStringLiteral("Answered No"), text, b);
    return answer;
}

void LoggingDialogs::warning(const QString &caption, const QString &text)
{
    log(QStringLiteral("Warning \"%1\"").arg(caption), text);
    m_inner->warning(caption, text);
}

void LoggingDialogs::error(const QString &caption, const QString &text)
{
    log(QStringLiteral("Error \"%1\"").arg(caption), text);
    m_inner->error(caption, text);
}

void LoggingDialogs::showException(const QString &text)
{
    log(QStringLiteral("Error"), text);
    m_inner->showException(text);
}

} // namespace cf
