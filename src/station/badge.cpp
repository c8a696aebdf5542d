/*
 * Splits badge and label texts into their parts and joins them again, with the same trimming
 * throughout so that the same code read from different sources compares equal.
 */
#include "station/badge.h"

#include "db/query.h"

namespace cf {

QString trimBadge(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= 0x20) ++from;
    while (to > from && text[to - 1].unicode() <= 0x20) --to;
    return text.mid(from, to - from);
}

bool isCommandCode(const QString &text) { return text.startsWith(u'X') || text.startsWith(u'x'); }

Badge::Badge(const QString &code) : m_code(trimBadge(code)) {}

QDate Badge::date() const
{
    // Twelve characters are enough, as the side letter is not needed: "001220240315" gives 15
    // March 2024. Eight characters that form no date give an invalid QDate.
    if (m_code.size() < 12) return {};
    return QDate::fromString(m_code.mid(4, 8), QStringLiteral("yyyyMMdd"));
}

LabelKey::LabelKey(const Badge &badge, const QVariant &sequence)
    : m_badge(badge), m_sequence(sequence.isNull() ? QVariant() : QVariant(qint64(sequence.toDouble())))
{}

LabelKey LabelKey::parse(const QString &text)
{
    const QString t = trimBadge(text);
    const qsizetype slash = t.indexOf(u'/');
    if (slash < 0) return LabelKey(Badge(t), QVariant());
    bool ok = false;
    // "A1/57" gives badge A1 and sequence 57; "A1/x" keeps A1 with a null sequence.
    const qint64 seq = t.mid(slash + 1).trimmed().toLongLong(&ok);
    return LabelKey(Badge(t.left(slash)), ok ? QVariant(seq) : QVariant());
}

QString LabelKey::text() const
{
    return m_sequence.isNull() ? m_badge.code() : m_badge.code() + u'/' + formatGeneral(m_sequence.toDouble());
}

bool LabelKey::names(const QString &text) const
{
    const QString t = trimBadge(text);
    // A bare badge matches whatever the sequence; a text with another sequence does not.
    return t == m_badge.code() || t == this->text();
}

} // namespace cf
