/*
 * Copies a query result into memory and serves it to views by row and column. open() sends the
 * joined lines as one statement, fills names, kinds and rows between beginResetModel and
 * endResetModel, and only then emits afterOpen, so listeners find the model complete. close()
 * empties the copy under the same kind of reset. The reading methods work on the copy alone, so
 * the query object need not outlive open().
 */
#include "dialogs/lookup_dataset.h"

#include "db/query.h"

namespace cf {

LookupDataSet::LookupDataSet(Database &db, QObject *parent) : QAbstractTableModel(parent), m_db(db) {}

void LookupDataSet::open()
{
    // Emptied before the query runs: if q.open() throws, the set stays closed and empty instead of
    // showing the previous rows.
    close();
    Query q(m_db);
    q.setSql(statement());
    // A statement without a filter line may lack the parameter, and then nothing is bound. With
    // the parameter present but no value set, NULL is bound.
    if (q.hasParam(paramName())) {
        if (m_paramValue)
            q.setString(paramName(), *m_paramValue);
        else
            q.setNull(paramName(), DataType::String);
    }
    q.open();

    beginResetModel();
    m_names = q.fieldNames();
    m_driverNames = q.driverFieldNames();
    m_kinds.clear();
    for (int i = 0; i < q.fieldCount(); ++i) m_kinds.push_back(q.fieldKind(i));
    m_rows.clear();
    m_rows.reserve(std::size_t(q.rowCount()));
    for (q.first(); !q.eof(); q.next()) {
        std::vector<QVariant> row;
        row.reserve(std::size_t(q.fieldCount()));
        for (int i = 0; i < q.fieldCount(); ++i) row.push_back(q.field(i).value());
        m_rows.push_back(std::move(row));
    }
    m_active = true;
    endResetModel();
    emit afterOpen();
}

void LookupDataSet::close()
{
    // With nothing to clear no reset is signalled, so views keep their state.
    if (!m_active && m_names.isEmpty()) return;
    beginResetModel();
    m_active = false;
    m_names.clear();
    m_driverNames.clear();
    m_kinds.clear();
    m_rows.clear();
    endResetModel();
}

int LookupDataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant LookupDataSet::value(int row, int column) const
{
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount()) return {};
    return m_rows[std::size_t(row)][std::size_t(column)];
}

QString LookupDataSet::text(int row, int column) const
{
    // Only the column is checked, because it indexes m_names and m_kinds directly; for a bad row
    // value() already answers null.
    if (column < 0 || column >= fieldCount()) return {};
    return Field(m_names[column], m_kinds[std::size_t(column)], value(row, column)).asString();
}

void LookupDataSet::setValue(int row, int column, const QVariant &value)
{
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount()) return;
    m_rows[std::size_t(row)][std::size_t(column)] = value;
    emit dataChanged(index(row, column), index(row, column));
    emit valueChanged(row, column);
}

// Table rows have no children, so a valid parent must report zero.
int LookupDataSet::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : recordCount(); }

int LookupDataSet::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : fieldCount(); }

QVariant LookupDataSet::data(const QModelIndex &index, int role) const
{
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return text(index.row(), index.column());
    if (role == Qt::EditRole) return value(index.row(), index.column());
    return {};
}

QVariant LookupDataSet::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) return m_names.value(section);
    return QVariant();
}

// The name A"B comes out as "A""B".
QString quoteIdentifier(const QString &name)
{
    QString s = name;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

} // namespace cf
