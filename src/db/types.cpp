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
    return kind == FieldKind::Int8 || kind == FieldKind::Int16 || kind == FieldKind::Int32 || kind == FieldKind::Int64;
}

FieldKind mapDecimal(int precision, int scale)
{
    if (precision < 0) // NUMBER without precision: the driver's own mapping
        return scale > 0 ? FieldKind::Float : FieldKind::Bcd;
    if (scale >= 1 && scale <= 38 && precision <= 38)
        return FieldKind::Float;
    if (scale == 0) {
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
    if (t.isEmpty())
        return FieldKind::Unknown;
    static const QRegularExpression number(QStringLiteral(R"(^(NUMBER|NUMERIC|DECIMAL)\s*(\(\s*(\*|\d+)\s*(,\s*(-?\d+)\s*)?\))?$)"));
    const auto m = number.match(t);
    if (m.hasMatch()) {
        if (!m.captured(2).isEmpty() && m.captured(3) != QLatin1String("*")) {
            const int p = m.captured(3).toInt();
            const int s = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
            return mapDecimal(p, s);
        }
        const int s = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
        return mapDecimal(-1, s);
    }
    if (t.startsWith(QLatin1String("INT")) || t == QLatin1String("BIGINT") || t == QLatin1String("SMALLINT"))
        return FieldKind::Int64;
    if (t.startsWith(QLatin1String("FLOAT")) || t.startsWith(QLatin1String("DOUBLE")) || t == QLatin1String("REAL")
        || t.startsWith(QLatin1String("BINARY_DOUBLE")) || t.startsWith(QLatin1String("BINARY_FLOAT")))
        return FieldKind::Float;
    if (t.startsWith(QLatin1String("DATE")) || t.startsWith(QLatin1String("TIMESTAMP")))
        return FieldKind::DateTime;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return FieldKind::Text;
    if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("RAW")))
        return FieldKind::Blob;
    return FieldKind::Unknown;
}

} // namespace cf

namespace cf {
QString toStorageText(const QDateTime &dt) { return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }
QString toStorageText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }
QDateTime fromStorageText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() >= 19) {
        QDateTime dt = QDateTime::fromString(t.left(19).replace(u'T', u' '), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (dt.isValid()) return dt;
    }
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
    }
    return {};
}
} // namespace cf
