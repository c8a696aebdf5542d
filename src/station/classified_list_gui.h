#pragma once
// The classified list as the station shows it: the record set's columns, plus the side and whether
// the carcass's labels went out, both known from this station's journal (blank for carcasses it
// has no record of).

#include "db/record_set_model.h"

#include <QHash>

namespace cf {

class ClassifiedListModel : public RecordSetModel {
    Q_OBJECT
public:
    // The columns in model order: the record set's four, then the two known from the journal.
    enum Column { ColumnSequence, ColumnLot, ColumnTime, ColumnUser, ColumnSide, ColumnLabels, ColumnCount };
    enum class Labels { Unknown, Printed, Pending };
    struct Mark {
        QString side;
        Labels labels = Labels::Unknown;
    };

    explicit ClassifiedListModel(RecordSet *records, QObject *parent = nullptr);
    // Marks by slaughter sequence, edited in place (a copy would be detached and copied whole on
    // every change); marksChanged() repaints them.
    QHash<qint64, Mark> &marks() { return m_marks; }
    void marksChanged();

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Mark markOf(int row) const;
    QHash<qint64, Mark> m_marks;
};

} // namespace cf
