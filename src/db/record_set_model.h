#pragma once
// Item model over a record set, for grids: one row per record, chosen fields as columns.
// The model follows the record set's changes; bindSelection keeps the grid's current row and
// the record set's current row together.

#include "db/record_set.h"

#include <QAbstractTableModel>
#include <QPointer>

class QItemSelectionModel;

namespace cf {

class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString title;
    };

    // No columns given: every field, titled by its name.
    explicit RecordSetModel(RecordSet *records, std::vector<Column> columns = {}, QObject *parent = nullptr);

    RecordSet *recordSet() const { return m_records; }
    void setColumns(std::vector<Column> columns);
    const std::vector<Column> &columns() const { return m_columns; }
    // Field index in the record set of a model column (-1 when the record set has no such field).
    int fieldIndexOf(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The selection's current row moves the record set, and the record set's moves the selection.
    void bindSelection(QItemSelectionModel *selection);

private:
    QPointer<RecordSet> m_records;
    std::vector<Column> m_columns;
    bool m_allFields = false;
    bool m_syncing = false;
};

} // namespace cf
