#pragma once
// The lookup forms' data set: one statement (a list of lines) on the module's connection, the
// whole result held in memory, shown to a grid as a table model. Values may be changed in
// memory (selection marks); nothing is written back.

#include "db/database.h"
#include "db/types.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace cf {

class LookupDataSet : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LookupDataSet(Database &db, QObject *parent = nullptr);

    Database &database() const { return m_db; }

    // Statement lines; the text sent is the lines joined by line breaks.
    QStringList &lines() { return m_lines; }
    const QStringList &lines() const { return m_lines; }
    QString statement() const { return m_lines.join(u'\n'); }

    // Text value bound to the statement's parameter, when the statement carries it.
    static QString paramName() { return QStringLiteral("PESQUISA"); }
    void setParamValue(std::optional<QString> value) { m_paramValue = std::move(value); }
    const std::optional<QString> &paramValue() const { return m_paramValue; }

    // Runs the statement and fetches every row (DbError when the server rejects it).
    void open();
    void close();
    bool isActive() const { return m_active; }

    int fieldCount() const { return int(m_names.size()); }
    int recordCount() const { return int(m_rows.size()); }
    const QStringList &fieldNames() const { return m_names; }             // upper case
    const QStringList &driverFieldNames() const { return m_driverNames; } // as the server wrote them
    int fieldIndex(const QString &name) const;                            // -1 when absent (case ignored)

    QVariant value(int row, int column) const; // null outside the result
    QString text(int row, int column) const;   // the value as text; null reads as empty
    bool isNull(int row, int column) const { return !value(row, column).isValid() || value(row, column).isNull(); }
    void setValue(int row, int column, const QVariant &value);

    // Model over the data columns.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void afterOpen();
    void valueChanged(int row, int column);

private:
    Database &m_db;
    QStringList m_lines;
    std::optional<QString> m_paramValue;
    bool m_active = false;
    QStringList m_names, m_driverNames;
    std::vector<FieldKind> m_kinds;
    std::vector<std::vector<QVariant>> m_rows;
};

// Identifier in double quotes, a double quote inside it doubled.
QString quoteIdentifier(const QString &name);

} // namespace cf
