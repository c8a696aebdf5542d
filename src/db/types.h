#pragma once
// Data types of parameters and the field kinds that result columns are classified into.

#include <QString>

namespace cf {

// Declared type of a bound parameter (the subset of the data layer's type tags the module uses).
enum class DataType {
    Unknown,
    String,
    SmallInt,
    Integer,
    Word,
    Boolean,
    Float,
    Currency,
    Bcd,
    Date,
    Time,
    DateTime,
    LargeInt
};

// Kind of a result column after the connection's type-mapping rules.
enum class FieldKind {
    Unknown,
    Int8,     // fixed-point decimal, precision 0..2, scale 0
    Int16,    // precision 3..4, scale 0
    Int32,    // precision 5..8, scale 0
    Int64,    // integral decimal of 9..18 digits (driver's own mapping)
    Float,    // fixed-point decimal with scale >= 1, and floating point columns
    Bcd,      // any other decimal (driver's own mapping, e.g. NUMBER without precision of 19+ digits)
    DateTime, // date and date-time columns
    Text,
    Blob,
};

QString fieldKindName(FieldKind kind);
bool isIntegerKind(FieldKind kind);

// Type-mapping rules of the main connection for an Oracle-style NUMBER(precision, scale).
// precision < 0 means "not given".
FieldKind mapDecimal(int precision, int scale);

// Classify a declared column type text ("NUMBER(10,2)", "VARCHAR2(30)", "DATE", "INTEGER", ...).
FieldKind kindFromDeclaredType(const QString &declType);

} // namespace cf

#include <QDateTime>
namespace cf {
// Date-times are stored as "yyyy-MM-dd hh:mm:ss" text on the embedded store.
QString toStorageText(const QDateTime &dt);
QString toStorageText(const QDate &d);
// Accepts "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss[.zzz]" and "yyyy-MM-dd"; invalid QDateTime otherwise.
QDateTime fromStorageText(const QString &text);
} // namespace cf
