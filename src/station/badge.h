#pragma once
// The small values a carcass travels with: its badge code (number, slaughter date, side), the label
// key a saved carcass prints under ("badge/sequence"), and the scanned command prefix. Every part of
// the module reads them through these types.

#include <QDate>
#include <QString>
#include <QVariant>

namespace cf {

// A badge as read: "NNNNyyyyMMddS" on the plant's badges (number, slaughter date, side letter); any
// other text is still a badge code, with no date and no side.
class Badge {
public:
    Badge() = default;
    explicit Badge(const QString &code); // blanks and control characters at both ends are not the code

    const QString &code() const { return m_code; }
    bool isEmpty() const { return m_code.isEmpty(); }
    // The side letter: the 13th character, or empty when the code is shorter.
    QString side() const { return m_code.size() >= 13 ? m_code.mid(12, 1) : QString(); }
    // The slaughter date the badge was made for (its characters 5 to 12), invalid when they are none.
    QDate date() const;

    friend bool operator==(const Badge &a, const Badge &b) { return a.m_code == b.m_code; }

private:
    QString m_code;
};

// The key the labels of a saved carcass are printed under: the badge, "/" and the slaughter sequence
// (the host's classification stamps the same suffix on the stored code). A key read back from a text
// without a sequence is the badge alone.
class LabelKey {
public:
    LabelKey() = default;
    LabelKey(const Badge &badge, const QVariant &sequence);
    static LabelKey parse(const QString &text);

    const Badge &badge() const { return m_badge; }
    // Null when the key has no sequence.
    const QVariant &sequence() const { return m_sequence; }
    QString text() const;
    bool isEmpty() const { return m_badge.isEmpty(); }
    // Whether a text (a key or a bare badge) names this carcass.
    bool names(const QString &text) const;

    friend bool operator==(const LabelKey &a, const LabelKey &b)
    {
        return a.m_badge == b.m_badge && a.m_sequence == b.m_sequence;
    }

private:
    Badge m_badge;
    QVariant m_sequence; // qint64, or null
};

// A scanned command: a code starting with X (either case), as the keyboard-wedge scanner types it.
bool isCommandCode(const QString &text);

// Characters at both ends that a badge never carries: blanks and control characters.
QString trimBadge(const QString &text);

} // namespace cf
