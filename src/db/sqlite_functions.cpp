/*
 * Gives a SQLite connection scalar functions that follow Oracle's rules for nulls, padding,
 * substrings, formatting and pattern matching. registerAll ties each name and argument count to a
 * C callback, which reads its arguments through the small helpers at the top and sets one result,
 * null or error. Text results mostly leave through resultText, which turns an empty string into
 * null. The session functions reach their shared Session through SQLite's user data pointer, so a
 * value set by one call is seen by later ones.
 */
#include "db/sqlite_functions.h"

#include "db/errors.h"
#include "db/oracle_format.h"
#include "db/types.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace cf::sqlitefn {

namespace {

QString textOf(sqlite3_value *v)
{
    // The text call comes first because it may convert the value to UTF-8, and the byte count must
    // be that of the converted text.
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    if (s.isEmpty()) { // Oracle: the empty string is null
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as u is gone once this returns.
    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

void resultError(sqlite3_context *ctx, const QString &message)
{
    const QByteArray u = message.toUtf8();
    sqlite3_result_error(ctx, u.constData(), int(u.size()));
}

bool isNumeric(sqlite3_value *v)
{
    // Judged by storage type, so the text '12' is not numeric here; numberOf accepts it.
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// Numeric value of a number or of a text that reads as one.
bool numberOf(sqlite3_value *v, double &out)
{
    if (isNumeric(v)) {
        out = sqlite3_value_double(v);
        return true;
    }
    if (sqlite3_value_type(v) == SQLITE_TEXT) {
        bool ok = false;
        out = textOf(v).trimmed().toDouble(&ok);
        return ok;
    }
    return false;
}

bool sameValue(sqlite3_value *a, sqlite3_value *b)
{
    const bool an = sqlite3_value_type(a) == SQLITE_NULL, bn = sqlite3_value_type(b) == SQLITE_NULL;
    if (an || bn) return an && bn; // DECODE treats two nulls as equal
    // One numeric side makes the comparison numeric: 1 equals '1.0', and 1 against 'abc' is simply
    // unequal. Two texts are compared as text, so '1' and '1.0' differ.
    if (isNumeric(a) || isNumeric(b)) {
        double x = 0, y = 0;
        if (numberOf(a, x) && numberOf(b, y)) return x == y;
        return false;
    }
    return textOf(a) == textOf(b);
}

void fnNvl(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

void fnDecode(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // DECODE is registered for any number of arguments, so SQLite does not check the count.
    if (argc < 3) {
        resultError(ctx, QStringLiteral("ORA-00938: not enough arguments for function"));
        return;
    }
    int i = 1;
    // Walks the search/result pairs; an unpaired last argument is the default. With DECODE(x, 1,
    // 'A', 'Z') argc is 4: i = 1 tests the pair, i = 3 ends the loop and picks 'Z'. With five
    // arguments i ends at 5 and the result is null.
    for (; i + 1 < argc; i += 2) {
        if (sameValue(argv[0], argv[i])) {
            sqlite3_result_value(ctx, argv[i + 1]);
            return;
        }
    }
    if (i < argc)
        sqlite3_result_value(ctx, argv[i]);
    else
        sqlite3_result_null(ctx);
}

QString asOracleText(sqlite3_value *v)
{
    // SQLite's own conversion would write 2.0 as '2.0', so floating values take the Oracle number
    // formatting instead.
    if (sqlite3_value_type(v) == SQLITE_FLOAT) return oracle::numberText(sqlite3_value_double(v));
    return textOf(v);
}

// A length or position argument as a whole number; NaN and values beyond the int range are held at its
// ends (casting such a double straight to an integer is undefined).
qsizetype wholeArg(sqlite3_value *v)
{
    const double d = std::trunc(sqlite3_value_double(v));
    // Clamping does not remove a NaN, since every ordering comparison with it is false; it would
    // reach the cast.
    if (std::isnan(d)) return 0;
    constexpr double limit = 2147483647.0;
    return qsizetype(std::clamp(d, -limit, limit));
}

void pad(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool right)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = asOracleText(argv[0]);
    if (s.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    } // '' is null on the plant's server
    const qsizetype n = wholeArg(argv[1]);
    QString fill = argc > 2 ? asOracleText(argv[2]) : QStringLiteral(" ");
    // Refusing an empty fill also protects the loop below, which would never end if padding did
    // not grow. A null fill reads as empty and ends here too.
    if (n <= 0 || fill.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    // Checked before any padding is built, so a huge length costs no memory.
    if (n > 32767) {
        sqlite3_result_error(ctx, "requested length too large", -1);
        return;
    }
    // Both directions keep the left part: LPAD('abcdef', 3) gives 'abc'.
    if (s.size() >= n) {
        resultText(ctx, s.left(n));
        return;
    }
    // The fill is repeated until long enough and then cut. LPAD('7', 4, 'ab') needs three
    // characters: 'abab' is cut to 'aba', giving 'aba7'.
    QString padding;
    while (padding.size() < n - s.size()) padding += fill;
    padding.truncate(n - s.size());
    resultText(ctx, right ? s + padding : padding + s);
}

void fnRpad(sqlite3_context *ctx, int argc, sqlite3_value **argv) { pad(ctx, argc, argv, true); }
void fnLpad(sqlite3_context *ctx, int argc, sqlite3_value **argv) { pad(ctx, argc, argv, false); }

void fnSubstr(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    const QString s = asOracleText(argv[0]);
    qsizetype start = wholeArg(argv[1]);
    // Positions count from 1, and 0 means 1. Negative ones count from the end: for 'abcdef' and
    // -2, 6 - 2 + 1 = 5 gives 'ef', while -8 lands at -1 and yields null.
    if (start == 0) start = 1;
    if (start < 0) start = s.size() + start + 1;
    if (start < 1 || start > s.size()) {
        sqlite3_result_null(ctx);
        return;
    }
    if (argc > 2) {
        const qsizetype len = wholeArg(argv[2]);
        if (len < 1) {
            sqlite3_result_null(ctx);
            return;
        }
        // mid stops at the end of the text, so a length beyond it needs no check.
        resultText(ctx, s.mid(start - 1, len));
    } else {
        resultText(ctx, s.mid(start - 1));
    }
}

void fnToChar(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString model = argc > 1 ? textOf(argv[1]) : QString();
    const QString nls = argc > 2 ? textOf(argv[2]) : QString();
    // A null (or '') model or NLS argument gives null, as on the plant's server.
    for (int i = 1; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL || textOf(argv[i]).isEmpty()) {
            sqlite3_result_null(ctx);
            return;
        }
    try {
        if (isNumeric(v)) {
            resultText(ctx, oracle::toCharNumber(sqlite3_value_double(v), model, nls));
            return;
        }
        const QString text = textOf(v);
        // SQLite has no date type, so dates arrive as text. The stored date form is tried before
        // the number reading.
        const QDateTime dt = fromStorageText(text);
        if (dt.isValid()) {
            // Without a model, 5 March 2024 comes out as 05/03/24.
            resultText(ctx, model.isEmpty() ? dt.toString(QStringLiteral("dd/MM/yy")) : oracle::toCharDate(dt, model));
            return;
        }
        if (model.isEmpty()) {
            resultText(ctx, text);
            return;
        }
        // Text that is no date but comes with a model must read as a number.
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok) {
            resultError(ctx, QStringLiteral("ORA-01722: invalid number"));
            return;
        }
        resultText(ctx, oracle::toCharNumber(d, model, nls));
    } catch (const Error &e) {
        resultError(ctx, e.message());
    }
}

void fnTrunc(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (isNumeric(v)) {
        const int digits = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
        // Scales, cuts toward zero and scales back: 1234.567 with 2 digits becomes 123456.7, then
        // 123456, then 1234.56. Negative digits cut left of the point, so 1234.567 with -2 gives
        // 1200.
        const double f = std::pow(10.0, digits);
        sqlite3_result_double(ctx, std::trunc(sqlite3_value_double(v) * f) / f);
        return;
    }
    const QDateTime dt = fromStorageText(textOf(v));
    if (!dt.isValid()) {
        resultError(ctx, QStringLiteral("ORA-01722: invalid number"));
        return;
    }
    // Passing only the date part drops the time of day.
    resultText(ctx, toStorageText(dt.date()));
}

Session *sessionOf(sqlite3_context *ctx) { return static_cast<Session *>(sqlite3_user_data(ctx)); }

void fnSysdate(sqlite3_context *ctx, int, sqlite3_value **)
{
    Session *s = sessionOf(ctx);
    // A clock set in the session takes precedence over the system clock.
    const QDateTime now = s && s->now ? s->now() : QDateTime::currentDateTime();
    resultText(ctx, toStorageText(now));
}

void fnUser(sqlite3_context *ctx, int, sqlite3_value **) { resultText(ctx, sessionOf(ctx)->user); }

void fnGetEmpresa(sqlite3_context *ctx, int, sqlite3_value **)
{
    // The value is kept as a double and cut on reading, so 12.9 is returned as 12.
    sqlite3_result_int64(ctx, sqlite3_int64(std::trunc(sessionOf(ctx)->empresa)));
}

void fnSetEmpresa(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    double d = 0;
    // Null or text that is not a number sets 0 instead of failing.
    if (!numberOf(argv[0], d)) d = 0;
    sessionOf(ctx)->empresa = d;
    sqlite3_result_null(ctx);
}

// LIKE as the plant's server has it: case-sensitive on every letter, "%" any run, "_" one character,
// an optional one-character escape. Registered in place of the store's own, which ignores ASCII case.
struct LikeToken {
    // ch has a meaning for Char only; the other kinds carry 0.
    enum Kind { Any, One, Char } kind;
    char32_t ch;
};

// Turns the pattern into tokens with the escapes already resolved, so matchLike needs no knowledge
// of them. With escape '!', the pattern 'a!%b%' becomes Char a, Char %, Char b, Any. On failure it
// returns false with error set, and out may be partly filled.
bool compileLike(const std::u32string &pattern, const std::u32string *escape, std::vector<LikeToken> &out,
                 QString &error)
{
    if (escape && escape->size() != 1) {
        error = QStringLiteral("invalid escape character");
        return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        // Tested before the wildcards, so '%' or '_' can itself serve as the escape character.
        if (escape && c == (*escape)[0]) {
            if (i + 1 >= pattern.size()) {
                error = QStringLiteral("missing or illegal character following the escape character");
                return false;
            }
            const char32_t n = pattern[++i];
            if (n != U'%' && n != U'_' && n != c) {
                error = QStringLiteral("missing or illegal character following the escape character");
                return false;
            }
            out.push_back({LikeToken::Char, n});
        } else if (c == U'%') {
            // A run of '%' matches the same texts as a single one, so one token is enough.
            if (out.empty() || out.back().kind != LikeToken::Any) out.push_back({LikeToken::Any, 0});
        } else if (c == U'_') {
            out.push_back({LikeToken::One, 0});
        } else {
            out.push_back({LikeToken::Char, c});
        }
    }
    return true;
}

// Matches without recursion by remembering only the latest Any token and where its run ends. On a
// mismatch that run grows by one character and matching resumes after it. For '%ab' on 'aab', the
// first try fails at the second 'a', starT moves from 0 to 1, and the retry matches. Earlier Any
// tokens need no second try, since lengthening them could not help the later part.
bool matchLike(const std::vector<LikeToken> &pat, const std::u32string &text)
{
    std::size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pat.size() && pat[p].kind == LikeToken::Any) {
            starP = p++;
            starT = t;
        } else if (p < pat.size() && (pat[p].kind == LikeToken::One || pat[p].ch == text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p].kind == LikeToken::Any) ++p;
    // The text is used up; the match holds only if nothing but Any was left in the pattern.
    return p == pat.size();
}

std::u32string ucs4Of(sqlite3_value *v)
{
    // Code points rather than UTF-16 units, so '_' takes one whole character even where UTF-16
    // needs two units.
    const QList<uint> u = textOf(v).toUcs4();
    return std::u32string(u.begin(), u.end());
}

// like(pattern, text[, escape]): the function behind "text LIKE pattern [ESCAPE e]".
void fnLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    const std::u32string pattern = ucs4Of(argv[0]);
    const std::u32string text = ucs4Of(argv[1]);
    if (pattern.empty() || text.empty()) { // the empty string is null
        sqlite3_result_null(ctx);
        return;
    }
    std::u32string escape;
    if (argc == 3) escape = ucs4Of(argv[2]);
    std::vector<LikeToken> tokens;
    QString error;
    // A null pointer means no ESCAPE clause. An empty escape text is passed on and refused by
    // compileLike, because its size is not 1.
    if (!compileLike(pattern, argc == 3 ? &escape : nullptr, tokens, error)) {
        resultError(ctx, error);
        return;
    }
    sqlite3_result_int(ctx, matchLike(tokens, text) ? 1 : 0);
}

// UPPER and LOWER on every letter, not only ASCII ones.
void fnUpper(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The case mapping does not depend on the system locale and may lengthen the text: 'ß' becomes
    // 'SS'.
    resultText(ctx, textOf(argv[0]).toUpper());
}

void fnLower(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, textOf(argv[0]).toLower());
}

void add(sqlite3 *db, const char *name, int argc, void (*fn)(sqlite3_context *, int, sqlite3_value **), void *data,
         bool deterministic)
{
    // The deterministic flag lets SQLite reuse a result for equal arguments, so it suits only
    // functions whose result depends on nothing else.
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    // The null pointers leave out the aggregate callbacks and the destructor, so SQLite never
    // frees data.
    if (sqlite3_create_function_v2(db, name, argc, flags, data, fn, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("Cannot register function %1: %2")
                          .arg(QLatin1String(name), QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace

// session stays the caller's and must outlive the connection's use of the functions. SQLite picks
// a registration by name and argument count, hence one line per accepted count. The first failure
// throws, leaving the functions added before it registered.
void registerAll(sqlite3 *db, Session *session)
{
    add(db, "NVL", 2, fnNvl, nullptr, true);
    add(db, "DECODE", -1, fnDecode, nullptr, true);
    add(db, "RPAD", 2, fnRpad, nullptr, true);
    add(db, "RPAD", 3, fnRpad, nullptr, true);
    add(db, "LPAD", 2, fnLpad, nullptr, true);
    add(db, "LPAD", 3, fnLpad, nullptr, true);
    add(db, "SUBSTR", 2, fnSubstr, nullptr, true);
    add(db, "SUBSTR", 3, fnSubstr, nullptr, true);
    add(db, "TO_CHAR", 1, fnToChar, nullptr, true);
    add(db, "TO_CHAR", 2, fnToChar, nullptr, true);
    add(db, "TO_CHAR", 3, fnToChar, nullptr, true);
    add(db, "TRUNC", 1, fnTrunc, nullptr, true);
    add(db, "TRUNC", 2, fnTrunc, nullptr, true);
    // Both counts are needed to replace the LIKE operator fully: the plain form calls two
    // arguments, the ESCAPE form three.
    add(db, "LIKE", 2, fnLike, nullptr, true);
    add(db, "LIKE", 3, fnLike, nullptr, true);
    add(db, "UPPER", 1, fnUpper, nullptr, true);
    add(db, "LOWER", 1, fnLower, nullptr, true);
    // These depend on the clock or the session, or change it, so they are not marked
    // deterministic.
    add(db, "TORVA_SYSDATE", 0, fnSysdate, session, false);
    add(db, "TORVA_USER", 0, fnUser, session, false);
    add(db, "TORVA_GET_EMPRESA", 0, fnGetEmpresa, session, false);
    add(db, "TORVA_SET_EMPRESA", 1, fnSetEmpresa, session, false);
}

} // namespace cf::sqlitefn
