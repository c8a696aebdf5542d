/*
 * Walks SQL text once, left to right, to locate colon parameters outside quoted text and comments.
 * scan does the parsing and yields markers in text order, with offsets into the string it was
 * given. names folds those markers into a distinct list, while rewrite splices replacements
 * between the untouched stretches. Nothing is kept between calls, so each one parses the text
 * afresh.
 */
#include "db/sqlparams.h"

namespace cf::sqlparams {

namespace {
// Digits may start a name, so numbered markers such as :1 are found too.
bool isNameStart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }
} // namespace

std::vector<Marker> scan(const QString &sql)
{
    std::vector<Marker> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            const QChar quote = c;
            ++i;
            while (i < n) {
                if (sql[i] == quote) {
                    // A doubled quote is an escaped one: in 'it''s :x' the literal goes on and :x
                    // stays text.
                    if (i + 1 < n && sql[i + 1] == quote) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i; // past the closing quote (or the end)
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n' && sql[i] != u'\r') ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed comment swallows the rest of the text.
            i = end < 0 ? n : end + 2;
        } else if (c == u':') {
            if (i + 1 < n && (sql[i + 1] == u'=' || sql[i + 1] == u':')) {
                i += 2;
                continue;
            }
            // Reached by the third colon of ":::x", as the pair before it was skipped whole; x
            // yields no marker.
            if (i > 0 && sql[i - 1] == u':') {
                ++i;
                continue;
            }
            if (i + 1 < n && isNameStart(sql[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && isNameChar(sql[j])) ++j;
                out.push_back(Marker{sql.mid(i + 1, j - i - 1), i, j - i});
                i = j;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return out;
}

QStringList names(const QString &sql)
{
    QStringList result;
    for (const auto &m : scan(sql)) {
        bool seen = false;
        for (const auto &r : result)
            if (r.compare(m.name, Qt::CaseInsensitive) == 0) {
                seen = true;
                break;
            }
        if (!seen) result << m.name;
    }
    return result;
}

QString rewrite(const QString &sql, const std::function<QString(std::size_t, const Marker &)> &replacement)
{
    const auto markers = scan(sql);
    QString out;
    out.reserve(sql.size());
    qsizetype pos = 0;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const auto &m = markers[k];
        out += QStringView(sql).mid(pos, m.start - pos);
        // k counts occurrences, so a name used twice gets two calls; the inserted text is not
        // scanned again.
        out += replacement(k, m);
        pos = m.start + m.length;
    }
    out += QStringView(sql).mid(pos);
    return out;
}

} // namespace cf::sqlparams
