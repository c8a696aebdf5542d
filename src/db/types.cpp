/*
 * Sorts columns into field kinds and converts date-times to and from their stored text.
 * kindFromDeclaredType normalises a declared type, hands decimals to mapDecimal and tests the rest
 * by prefix or substring. Reading a date-time tries a fixed-position digit reader first and falls
 * back to Qt's parser. No state changes between calls; unrecognised text comes back as Unknown or
 * an invalid QDateTime, not as an exception.
 */
#include "db/types.h"

#include <QRegularExpression>

namespace cf {

QString fieldKindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Int8: return QStringLiteral("Int8");
    case FieldKind::Int16: return QStringLiteral("Int16");
    case FieldKind::Int32: return QStringLiteral("Int32");
    case FieldKind::Int64: return QStringLiteral("Int64");
    case FieldKind::Float: return QStringLiteral("Float");
    case FieldKind::Bcd: return QStringLiteral("Bcd");
    case FieldKind::DateTime: return QStringLiteral("DateTime");
    case FieldKind::Text: return QStringLiteral("Text");
    case FieldKind::Blob: return QStringLiteral("Blob");
    case FieldKind::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

bool isIntegerKind(FieldKind kind)
{
    // Bcd does not count even when its scale is 0, so a NUMBER(20) column is not an integer kind
    // here.
    return kind == FieldKind::Int8 || kind == FieldKind::Int16 || kind == FieldKind::Int32 || kind == FieldKind::Int64;
}

FieldKind mapDecimal(int precision, int scale)
{
    if (precision < 0) // NUMBER without precision: the driver's own mapping
        return scale > 0 ? FieldKind::Float : FieldKind::Bcd;
    // NUMBER(10,2) ends here as Float; a negative scale passes both tests and becomes Bcd.
    if (scale >= 1 && scale <= 38 && precision <= 38) return FieldKind::Float;
    if (scale == 0) {
        // Each limit keeps the largest value within the integer's range: 99 fits 8 bits, 9999 fits
        // 16, and 18 nines fit 64.
        if (precision <= 2) return FieldKind::Int8;
        if (precision <= 4) return FieldKind::Int16;
        if (precision <= 8) return FieldKind::Int32;
        if (precision <= 18) return FieldKind::Int64;
    }
    return FieldKind::Bcd;
}

FieldKind kindFromDeclaredType(const QString &declType)
{
    const QString t = declType.trimmed().toUpper();
    if (t.isEmpty()) return FieldKind::Unknown;
    // Group 2 is the whole parenthesis, group 3 the precision or *, group 5 the scale, which may
    // be negative.
    static const QRegularExpression number(
        QStringLiteral(R"(^(NUMBER|NUMERIC|DECIMAL)\s*(\(\s*(\*|\d+)\s*(,\s*(-?\d+)\s*)?\))?$)"));
    const auto m = number.match(t);
    if (m.hasMatch()) {
        if (!m.captured(2).isEmpty() && m.captured(3) != QLatin1String("*")) {
            const int p = m.captured(3).toInt();
            const int s = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
            return mapDecimal(p, s);
        }
        // Plain NUMBER and NUMBER(*,s) both count as having no precision: NUMBER(*,2) gives Float,
        // NUMBER gives Bcd.
        const int s = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
        return mapDecimal(-1, s);
    }
    if (t.startsWith(QLatin1String("INT")) || t == QLatin1String("BIGINT") || t == QLatin1String("SMALLINT"))
        return FieldKind::Int64;
    if (t.startsWith(QLatin1String("FLOAT")) || t.startsWith(QLatin1String("DOUBLE")) || t == QLatin1String("REAL") ||
        t.startsWith(QLatin1String("BINARY_DOUBLE")) || t.startsWith(QLatin1String("BINARY_FLOAT")))
        return FieldKind::Float;
    if (t.startsWith(QLatin1String("DATE")) || t.startsWith(QLatin1String("TIMESTAMP"))) return FieldKind::DateTime;
    // Substring tests let VARCHAR2(30), NVARCHAR2 and NCLOB all match, whatever their prefix or
    // length.
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return FieldKind::Text;
    if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("RAW"))) return FieldKind::Blob;
    return FieldKind::Unknown;
}

} // namespace cf

namespace cf {
// Zero-padded fields from year to second make text order match time order; milliseconds are
// dropped.
QString toStorageText(const QDateTime &dt) { return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }
QString toStorageText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }
namespace {
// "yyyy-MM-dd hh:mm:ss" (or with "T") read without the format parser, which dominates reading
// large results; anything else takes the parser's path.
QDateTime fastStorageText(const QString &t)
{
    // Guards the fixed indexes below, which reach up to 18.
    if (t.size() < 19) return {};
    const QChar *c = t.constData();
    auto num = [&](int at, int len, bool &ok) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            const char16_t ch = c[i].unicode();
            // A bad digit only clears ok, so one check after all six fields is enough.
            if (ch < u'0' || ch > u'9') ok = false;
            v = v * 10 + int(ch - u'0');
        }
        return v;
    };
    if (c[4] != u'-' || c[7] != u'-' || (c[10] != u' ' && c[10] != u'T') || c[13] != u':' || c[16] != u':') return {};
    bool ok = true;
    const QDate d(num(0, 4, ok), num(5, 2, ok), num(8, 2, ok));
    const QTime tm(num(11, 2, ok), num(14, 2, ok), num(17, 2, ok));
    if (!ok || !d.isValid() || !tm.isValid()) return {};
    // Text past the 19th character is ignored: "2024-01-02T03:04:05.123" loses its .123.
    return QDateTime(d, tm);
}
} // namespace

QDateTime fromStorageText(const QString &text)
{
    const QString t = text.trimmed();
    if (QDateTime fast = fastStorageText(t); fast.isValid()) return fast;
    if (t.size() >= 19) {
        // Turning T into a space lets a single format serve both spellings.
        QDateTime dt = QDateTime::fromString(t.left(19).replace(u'T', u' '), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (dt.isValid()) return dt;
    }
    // A bare date means midnight; lengths 11 to 18 match no form and give an invalid result.
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
    }
    return {};
}
} // namespace cf
