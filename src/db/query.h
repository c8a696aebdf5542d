#pragma once
// A query object: one statement on a connection, named ":parameters" bound with their
// types, rows fetched into memory, typed field reads. Create one per call; the driver's
// statement is released as soon as the results are read, and on every failure.

#include "db/database.h"
#include "db/types.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace cf {

// One value read from a result. Reads from an empty result or past the last row are null.
class Field {
public:
    Field() = default;
    Field(QString name, FieldKind kind, QVariant value)
        : m_name(std::move(name)), m_kind(kind), m_value(std::move(value))
    {}
    const QString &name() const { return m_name; }
    FieldKind kind() const { return m_kind; }
    bool isNull() const { return m_value.isNull() || !m_value.isValid(); }
    // Normalised value: qint64 or double for numbers, QDateTime for date-times, QString for text.
    const QVariant &value() const { return m_value; }
    QString asString() const;     // null: empty; numbers in shortest form with the system decimal separator
    double asFloat() const;       // null: 0
    qint64 asInteger() const;     // null: 0; fractions rounded
    QDateTime asDateTime() const; // null: invalid

private:
    QString m_name;
    FieldKind m_kind = FieldKind::Unknown;
    QVariant m_value;
};

struct Param {
    QString name; // as first written in the statement
    DataType type = DataType::Unknown;
    QVariant value;      // null QVariant binds NULL
    bool secret = false; // never written into a statement text (setSecretString)
};

class Query {
public:
    explicit Query(Database &db);
    Query(Database &db, const QString &sql);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Database &database() const { return m_db; }

    void setSql(const QString &sql);
    void setSql(const QStringList &lines) { setSql(lines.join(u'\n')); }
    const QString &sql() const { return m_sql; }

    const std::vector<Param> &params() const { return m_params; }
    bool hasParam(const QString &name) const;
    Param &param(const QString &name); // DbError when the statement has no such parameter

    Query &bind(const QString &name, const QVariant &value, DataType type);
    Query &setString(const QString &name, const QString &value) { return bind(name, value, DataType::String); }
    Query &setFloat(const QString &name, double value) { return bind(name, value, DataType::Float); }
    Query &setInteger(const QString &name, qint64 value) { return bind(name, value, DataType::Integer); }
    Query &setDate(const QString &name, const QDate &value) { return bind(name, value, DataType::Date); }
    Query &setDateTime(const QString &name, const QDateTime &value) { return bind(name, value, DataType::DateTime); }
    Query &setNull(const QString &name, DataType type = DataType::Unknown) { return bind(name, QVariant(), type); }
    // A text that must appear in no statement text (a password): on PostgreSQL the statement then
    // goes with its values bound on the protocol level, and its rows are not read.
    Query &setSecretString(const QString &name, const QString &value);

    // Runs the statement; a result set, when there is one, is fetched and positioned on its first row.
    void exec();
    void open() { exec(); }
    void close();

    bool isOpen() const { return m_open; }
    bool isEmpty() const { return m_rows.empty(); }
    bool eof() const { return m_row >= int(m_rows.size()); }
    int rowCount() const { return int(m_rows.size()); }
    int row() const { return m_row; }
    void first() { m_row = 0; }
    void next()
    {
        if (!eof()) ++m_row;
    }
    int rowsAffected() const { return m_rowsAffected; }

    int fieldCount() const { return int(m_names.size()); }
    const QStringList &fieldNames() const { return m_names; }
    // Column names exactly as the server reported them (case kept, repeats not renamed), for
    // writing a column back into a statement as a quoted identifier.
    const QStringList &driverFieldNames() const { return m_driverNames; }
    QString fieldName(int i) const { return m_names.value(i); }
    FieldKind fieldKind(int i) const { return i >= 0 && i < int(m_kinds.size()) ? m_kinds[i] : FieldKind::Unknown; }
    // True when the column comes straight from a table column declared NOT NULL (when the driver tells).
    bool fieldRequired(int i) const { return i >= 0 && i < int(m_required.size()) && m_required[i]; }
    int fieldIndex(const QString &name) const; // -1 when absent (case ignored)
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    Field field(const QString &name) const; // DbError "Field 'X' not found"
    Field field(int index) const;

private:
    Database &m_db;
    QString m_sql;
    std::vector<Param> m_params;
    bool m_open = false;
    QStringList m_names;
    QStringList m_driverNames;
    std::vector<FieldKind> m_kinds;
    std::vector<bool> m_required;
    std::vector<std::vector<QVariant>> m_rows;
    int m_row = 0;
    int m_rowsAffected = 0;
};

// Shortest general text of a number ("125", "12.5"), with the given decimal separator.
QString formatGeneral(double value, QChar decimalPoint = u'.');

} // namespace cf
