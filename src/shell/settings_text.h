#pragma once
// The host's settings text: KEY=VALUE lines separated by CR LF, LF or CR.

#include "shell/ansi_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cf {

class SettingsText {
public:
    SettingsText() = default;
    explicit SettingsText(QStringList lines) : m_lines(std::move(lines)) {}

    const QStringList &lines() const { return m_lines; }
    // Value of the first line whose key (text before the first "=") equals key, letter case
    // ignored; everything after that "=" is the value. Blanks belong to key and value.
    // A missing key gives the empty value.
    QString value(const QString &key) const;
    bool contains(const QString &key) const;

    QString serverName() const { return value(QStringLiteral("SERVER NAME")); }
    QString userName() const { return value(QStringLiteral("USER NAME")); }
    QString password() const { return value(QStringLiteral("PASSWORD")); }
    QString defaultCompany() const { return value(QStringLiteral("DEFAULT COMPANY")); }

private:
    QStringList m_lines;
};

// Splits at CR LF, LF or CR. A break at the very end opens no further line.
QStringList splitSettingsLines(const QString &text);

SettingsText parseSettingsText(const QString &text);
// The bytes as the host hands them over: the text ends at the first zero byte.
SettingsText parseSettingsText(const QByteArray &ansi, const QString &codePage = QLatin1String(kDefaultAnsiCodePage));

} // namespace cf
