/*
 * Shows a record set to Qt views as a flat table. Its signals are translated into model
 * notifications, while counts and cell values are read from the record set on demand, so the model
 * keeps only the column list. Columns name fields, and each access resolves the name to a field
 * index. A selection can be tied in as well, with a shared flag that stops the two sides from
 * answering each other.
 */
#include "db/record_set_model.h"

#include <QItemSelectionModel>

namespace cf {

RecordSetModel::RecordSetModel(RecordSet *records, std::vector<Column> columns, QObject *parent)
    : QAbstractTableModel(parent), m_records(records)
{
    setColumns(std::move(columns));
    connect(records, &RecordSet::reset, this, [this] {
        beginResetModel();
        // The field list can differ after a reopen, so automatic columns are rebuilt inside the
        // reset. Columns chosen by the caller stay as they are.
        if (m_allFields) {
            m_columns.clear();
            for (const QString &name : m_records->fieldNames()) m_columns.push_back({name, name});
        }
        endResetModel();
    });
    connect(records, &RecordSet::rowChanged, this, [this](int row) {
        // Without columns the last index would be column -1, which is invalid.
        if (!m_columns.empty()) emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    connect(records, &RecordSet::rowInserted, this, [this](int row) {
        beginInsertRows({}, row, row);
        endInsertRows();
    });
    connect(records, &RecordSet::rowRemoved, this, [this](int row) {
        beginRemoveRows({}, row, row);
        endRemoveRows();
    });
}

void RecordSetModel::setColumns(std::vector<Column> columns)
{
    beginResetModel();
    // Must be read before the move on the next line, which leaves columns unspecified.
    m_allFields = columns.empty();
    m_columns = std::move(columns);
    if (m_allFields && m_records)
        for (const QString &name : m_records->fieldNames()) m_columns.push_back({name, name});
    endResetModel();
}

int RecordSetModel::fieldIndexOf(int column) const
{
    // m_records becomes null when the record set is destroyed, so it is tested before each use
    // here.
    if (!m_records || column < 0 || column >= int(m_columns.size())) return -1;
    return m_records->fieldIndex(m_columns[column].field);
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a table.
    if (parent.isValid() || !m_records || !m_records->isActive()) return 0;
    return m_records->recordCount();
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_records) return {};
    const int f = fieldIndexOf(index.column());
    if (f < 0) return {};
    switch (role) {
    case Qt::DisplayRole: return m_records->fieldAt(index.row(), f).asString();
    case Qt::EditRole: return m_records->valueAt(index.row(), f);
    case Qt::TextAlignmentRole: {
        const FieldKind k = m_records->fieldDef(f).kind;
        if (k == FieldKind::Text || k == FieldKind::DateTime || k == FieldKind::Unknown)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    default: return {};
    }
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < int(m_columns.size()) ? m_columns[section].title : QVariant();
    return {};
}

void RecordSetModel::bindSelection(QItemSelectionModel *selection)
{
    connect(selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (m_syncing || !m_records || !current.isValid()) return;
        // Moving the record set can signal back into the second connection below; the flag makes
        // that one return at once. Exceptions are absorbed so that the flag is cleared again,
        // since left set it would block both directions.
        m_syncing = true;
        try {
            m_records->moveTo(current.row());
        } catch (...) {}
        m_syncing = false;
    });
    connect(m_records, &RecordSet::currentRowChanged, selection, [this, selection](int row) {
        if (m_syncing || row < 0 || row >= rowCount()) return;
        m_syncing = true;
        // Keeps the user's column when only the row changes; column 0 serves when nothing is
        // current yet.
        const int col = selection->currentIndex().isValid() ? selection->currentIndex().column() : 0;
        selection->setCurrentIndex(index(row, col), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_syncing = false;
    });
}

} // namespace cf
