/*
 * Reproduces Oracle's TO_CHAR for a limited set of date and number format elements. toCharDate
 * walks the model and prints as it goes. toCharNumber works in stages: parseNls picks the
 * separators, parseModel turns the model into a list of elements, roundedDigits yields the digit
 * strings, and the method then fills the positions and places the sign. Unsupported models and
 * parameters throw Error with an ORA- text, while a number that does not fit gives a row of #.
 */
#include "db/oracle_format.h"

#include "db/errors.h"

#include <QLocale>

#include <cmath>
#include <utility>
#include <vector>

namespace cf::oracle {

// Format elements are ASCII; a full case mapping could change the length ("ß" -> "SS") and put
// the model's positions out of step with its upper-case copy.
static QString asciiUpper(const QString &text)
{
    QString up = text;
    for (QChar &c : up)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
    return up;
}

QString toCharDate(const QDateTime &value, const QString &model)
{
    QString out;
    // Elements are matched in the upper-case copy, but quoted text and punctuation are taken from
    // model at the same index, so they keep their case.
    const QString up = asciiUpper(model);
    qsizetype i = 0;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    while (i < up.size()) {
        const QStringView rest = QStringView(up).mid(i);
        if (rest.startsWith(u'"')) {
            const qsizetype end = up.indexOf(u'"', i + 1);
            if (end < 0) throw Error(QStringLiteral("ORA-01861: literal does not match format string"));
            out += model.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (rest.startsWith(QLatin1String("YYYY"))) {
            // Longer elements are tested before their prefixes: with YY first, YYYY would print
            // 2024 as 2424. Likewise HH24 and HH12 come before HH.
            out += QStringLiteral("%1").arg(value.date().year(), 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (rest.startsWith(QLatin1String("YY"))) {
            out += two(value.date().year() % 100);
            i += 2;
        } else if (rest.startsWith(QLatin1String("MM"))) {
            out += two(value.date().month());
            i += 2;
        } else if (rest.startsWith(QLatin1String("MI"))) {
            out += two(value.time().minute());
            i += 2;
        } else if (rest.startsWith(QLatin1String("DD"))) {
            out += two(value.date().day());
            i += 2;
        } else if (rest.startsWith(QLatin1String("HH24"))) {
            out += two(value.time().hour());
            i += 4;
        } else if (rest.startsWith(QLatin1String("HH12"))) {
            // Hours 0 and 12 both print as 12, and 13 prints as 01.
            const int h = value.time().hour() % 12;
            out += two(h == 0 ? 12 : h);
            i += 4;
        } else if (rest.startsWith(QLatin1String("HH"))) {
            const int h = value.time().hour() % 12;
            out += two(h == 0 ? 12 : h);
            i += 2;
        } else if (rest.startsWith(QLatin1String("SS"))) {
            out += two(value.time().second());
            i += 2;
        } else {
            const QChar c = up[i];
            // Punctuation and blanks pass through; a letter or digit that begins no known element
            // is an error. DD/MM/YYYY HH24:MI gives 05/03/2024 14:07, while DY throws.
            if (c.isLetterOrNumber())
                throw Error(QStringLiteral("ORA-01821: date format not recognized: %1").arg(model));
            out += model[i];
            ++i;
        }
    }
    return out;
}

QString numberText(double value)
{
    // Also catches negative zero, which would otherwise print a minus.
    if (value == 0) return QStringLiteral("0");
    // Fifteen significant digits hide the binary remainder: 0.1 + 0.2 becomes 0.3 and then .3.
    QString s = QString::number(value, 'g', 15);
    // Very small or large values come back with an exponent; fixed notation replaces it, so 1e-05
    // ends as .00001.
    if (s.contains(u'e') || s.contains(u'E')) s = QString::number(value, 'f', 15);
    // Zeros are cut only behind a decimal point, so 100 keeps its own.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    // The zero before the point is dropped: 0.5 prints as .5 and -0.5 as -.5.
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    return s;
}

namespace {

enum class Tok { Nine, Zero, Group, Decimal };

// A parsed model. FM and the sign are kept apart from body, so body holds just digit positions and
// separators. Default prints a minus or a blank before the number, Leading and Trailing (S) a plus
// or minus, and Minus (MI) a minus or a blank after it.
struct NumberModel {
    bool fm = false;
    enum class Sign { Default, Leading, Trailing, Minus } sign = Sign::Default;
    std::vector<std::pair<Tok, QChar>> body; // element and the character it prints (separators)
    int intDigits = 0;
    int fracDigits = 0;
};

[[noreturn]] void badModel(const QString &model, const QString &why)
{
    throw Error(QStringLiteral("ORA-01481: invalid number format model '%1': %2").arg(model, why));
}

// NLS_NUMERIC_CHARACTERS='DG' -> decimal and group characters.
void parseNls(const QString &nls, QChar &decimal, QChar &group)
{
    const QString t = nls.trimmed();
    // A blank parameter leaves the caller's default separators in place.
    if (t.isEmpty()) return;
    const qsizetype eq = t.indexOf(u'=');
    const QString key = eq < 0 ? QString() : t.left(eq).trimmed().toUpper();
    QString value = eq < 0 ? QString() : t.mid(eq + 1).trimmed();
    if (key != QLatin1String("NLS_NUMERIC_CHARACTERS"))
        throw Error(QStringLiteral("ORA-12702: invalid NLS parameter string used in SQL function: %1").arg(nls));
    if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'') value = value.mid(1, value.size() - 2);
    // Digits and these signs could not be told from the number itself.
    const auto unusable = [](QChar c) { return c.isDigit() || QStringLiteral("+-<>").contains(c); };
    if (value.size() != 2 || value[0] == value[1] || unusable(value[0]) || unusable(value[1]))
        throw Error(QStringLiteral("ORA-12702: invalid NLS parameter string used in SQL function: %1").arg(nls));
    // Written only after every check has passed. NLS_NUMERIC_CHARACTERS=',.' makes the comma the
    // decimal character and the point the group character.
    decimal = value[0];
    group = value[1];
}

NumberModel parseModel(const QString &model, QChar decimal, QChar group)
{
    NumberModel m;
    const QString up = asciiUpper(model);
    qsizetype i = 0;
    const qsizetype n = up.size();
    if (up.startsWith(QLatin1String("FM"))) {
        m.fm = true;
        i = 2;
    }
    if (i < n && up[i] == u'S') {
        m.sign = NumberModel::Sign::Leading;
        ++i;
    }
    bool seenDecimal = false;
    while (i < n) {
        const QChar c = up[i];
        if (c == u'9' || c == u'0') {
            m.body.emplace_back(c == u'9' ? Tok::Nine : Tok::Zero, c);
            (seenDecimal ? m.fracDigits : m.intDigits)++;
            ++i;
        } else if (c == u'G' || c == u',') {
            if (seenDecimal) badModel(model, QStringLiteral("group separator after the decimal character"));
            if (m.intDigits == 0) badModel(model, QStringLiteral("group separator before the first digit"));
            // G follows the NLS setting, while a literal comma stays a comma; D and the point
            // differ in the same way below.
            m.body.emplace_back(Tok::Group, c == u'G' ? group : QChar(u','));
            ++i;
        } else if (c == u'D' || c == u'.') {
            if (seenDecimal) badModel(model, QStringLiteral("more than one decimal character"));
            seenDecimal = true;
            m.body.emplace_back(Tok::Decimal, c == u'D' ? decimal : QChar(u'.'));
            // S counts as trailing only in last place and without a leading S; anywhere else it
            // ends in badModel.
            ++i;
        } else if (c == u'S' && i == n - 1 && m.sign == NumberModel::Sign::Default) {
            m.sign = NumberModel::Sign::Trailing;
            ++i;
        } else if (up.mid(i) == QLatin1String("MI") && m.sign == NumberModel::Sign::Default) {
            // MI has to be the end of the model, so parsing is finished here.
            m.sign = NumberModel::Sign::Minus;
            i = n;
        } else {
            badModel(model, QStringLiteral("element '%1' is not supported").arg(model.mid(i, 1)));
        }
    }
    if (m.intDigits + m.fracDigits == 0) badModel(model, QStringLiteral("no digit element"));
    return m;
}

// Absolute value rounded half away from zero to `frac` decimals: integer digits without leading
// zeros (empty for zero) and exactly `frac` fraction digits.
void roundedDigits(double value, int frac, QString &intPart, QString &fracPart)
{
    // Rounds the shortest decimal text, not the binary value: 1.005 to two places gives 1.01,
    // though the stored double lies slightly below 1.005.
    const QString s = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = s.indexOf(u'.');
    QString ip = dot < 0 ? s : s.left(dot);
    QString fp = dot < 0 ? QString() : s.mid(dot + 1);
    bool up = false;
    if (fp.size() > frac) {
        up = fp[frac] >= u'5';
        fp.truncate(frac);
    }
    while (fp.size() < frac) fp += u'0';
    QString all = ip + fp;
    // Carries through the nines: 9.99 to one place leaves 99, which becomes 00 and then 100,
    // giving 10 and 0.
    if (up) {
        qsizetype k = all.size() - 1;
        for (; k >= 0; --k) {
            if (all[k] == u'9') {
                all[k] = u'0';
                continue;
            }
            all[k] = QChar(all[k].unicode() + 1);
            break;
        }
        if (k < 0) all.prepend(u'1');
    }
    // Split from the right, because a carry may have added a digit on the left.
    intPart = all.left(all.size() - frac);
    fracPart = all.right(frac);
    qsizetype lead = 0;
    while (lead < intPart.size() && intPart[lead] == u'0') ++lead;
    intPart.remove(0, lead);
}

} // namespace

QString toCharNumber(double value, const QString &model, const QString &nls)
{
    if (model.isEmpty()) return numberText(value);
    QChar decimal = u'.', group = u',';
    parseNls(nls, decimal, group);
    const NumberModel m = parseModel(model, decimal, group);

    const qsizetype width = m.body.size() + 1; // the sign takes one position in every form
    // Infinity and NaN have no digits to place.
    if (!std::isfinite(value)) return QString(width, u'#');

    QString ip, fp;
    roundedDigits(value, m.fracDigits, ip, fp);
    // A value that rounds to zero loses its minus: -0.001 with 0.00 prints as 0.00.
    const bool negative = value < 0 && !(ip.isEmpty() && fp.count(u'0') == fp.size());
    // Without fraction digits a zero would print nothing at all; with them the integer part may
    // stay blank, as in .50.
    if (ip.isEmpty() && m.fracDigits == 0) ip = QStringLiteral("0");
    // Checked after rounding, so 999.5 with 999 has become 1000 and gives ####.
    if (ip.size() > m.intDigits) return QString(width, u'#');

    // Digit position (from the left, integer part) where leading zeros begin.
    int zeroFrom = m.intDigits;
    {
        // The first 0 element switches on zero filling for the positions after it: 7 with 9099
        // prints 007 behind blanks. Without a 0 element zeroFrom stays at intDigits and nothing is
        // filled.
        int pos = 0;
        for (const auto &[tok, ch] : m.body) {
            if (tok == Tok::Decimal) break;
            if (tok == Tok::Zero) {
                zeroFrom = pos;
                break;
            }
            if (tok == Tok::Nine) ++pos;
        }
    }
    // Body characters; leading blanks are the positions not printed.
    QString body;
    // fracPos is 0 until the decimal character sets it to 1, hence the index fracPos - 1 into fp.
    int intPos = 0, fracPos = 0;
    bool printedLeft = false;
    qsizetype firstPrinted = -1;
    for (const auto &[tok, ch] : m.body) {
        QChar out = u' ';
        switch (tok) {
        case Tok::Nine:
        case Tok::Zero:
            if (fracPos > 0 || intPos >= m.intDigits) { // fraction digit
                out = fp[fracPos - 1];
                ++fracPos;
            } else {
                // Digits are aligned to the right: 42 with 9999 puts its 4 at position 2, one
                // place from the right end.
                const int fromRight = m.intDigits - 1 - intPos;
                if (fromRight < ip.size())
                    out = ip[ip.size() - 1 - fromRight];
                else if (intPos >= zeroFrom)
                    out = u'0';
                ++intPos;
            }
            if (out != u' ') printedLeft = true;
            break;
        case Tok::Group:
            // A separator prints only after a digit to its left, so 234 with 9G999 has no stray
            // comma.
            if (printedLeft) out = ch;
            break;
        case Tok::Decimal:
            out = ch;
            fracPos = 1;
            intPos = m.intDigits;
            break;
        }
        // Marks where blanks end, so that a leading sign can go directly before the first printed
        // character.
        if (out != u' ' && firstPrinted < 0) firstPrinted = body.size();
        body += out;
    }
    if (firstPrinted < 0) firstPrinted = body.size();
    const QString lead = body.left(firstPrinted);
    QString number = body.mid(firstPrinted);

    if (m.fm) {
        // Fill mode drops the blanks and the trailing zeros of '9' fraction positions.
        qsizetype k = qsizetype(m.body.size()) - 1;
        // k follows the elements from the right while zeros are cut, and a 0 element stops it: 1
        // with FM999.09 gives 1.0, with FM999.99 it gives 1. with the point kept.
        for (int left = m.fracDigits; left > 0 && m.body[k].first == Tok::Nine && number.endsWith(u'0'); --left, --k)
            number.chop(1);
        bool anyDigit = false;
        for (const QChar c : number) anyDigit = anyDigit || c.isDigit();
        // Zero with FM999.99 has shrunk to the bare point here and becomes 0. instead.
        if (!anyDigit) number.prepend(u'0');
    }

    const QString sign = negative ? QStringLiteral("-") : QString();
    switch (m.sign) {
    case NumberModel::Sign::Default:
        if (m.fm) return sign + number;
        // A positive number gets a blank in the sign's place, so both signs give the same width:
        // -5 with 999 is two blanks and -5.
        return lead + (negative ? QStringLiteral("-") : QStringLiteral(" ")) + number;
    case NumberModel::Sign::Leading: {
        const QString s = negative ? QStringLiteral("-") : QStringLiteral("+");
        return m.fm ? s + number : lead + s + number;
    }
    case NumberModel::Sign::Trailing: {
        const QString s = negative ? QStringLiteral("-") : QStringLiteral("+");
        return m.fm ? number + s : lead + number + s;
    }
    case NumberModel::Sign::Minus:
        if (m.fm) return number + sign;
        return lead + number + (negative ? QStringLiteral("-") : QStringLiteral(" "));
    }
    return number;
}

} // namespace cf::oracle
