/*
 * Decodes the host's bytes, splits them into lines and looks keys up in those lines. Parsing
 * rejects nothing: lines stay as they came, and lookups scan them from the top and pass over those
 * without "=".
 */
#include "shell/settings_text.h"

namespace cf {

QStringList splitSettingsLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        // Takes CR LF as one break; otherwise "A\r\nB" would give an empty line between A and B.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

QString SettingsText::value(const QString &key) const
{
    for (const QString &line : m_lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        // Cuts at the first "=" only, so "KEY=a=b" gives "a=b".
        if (QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return {};
}

// Tells a key with an empty value from a missing one, which value() cannot.
bool SettingsText::contains(const QString &key) const
{
    for (const QString &line : m_lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

SettingsText parseSettingsText(const QString &text) { return SettingsText(splitSettingsLines(text)); }

SettingsText parseSettingsText(const QByteArray &ansi, const QString &codePage)
{
    const qsizetype end = ansi.indexOf('\0');
    QByteArray text = end < 0 ? ansi : ansi.left(end);
    // A file saved by a Windows editor may start with a UTF-8 byte order mark: the text is UTF-8.
    if (text.startsWith("\xEF\xBB\xBF")) return parseSettingsText(QString::fromUtf8(text.mid(3)));
    return parseSettingsText(decodeAnsi(text, codePage));
}

} // namespace cf
