/*
 * Presents the classified carcasses as a table with two columns more than the record set holds:
 * the side and the label state. Record columns are answered by the base model, while the extra
 * ones come from m_marks, looked up by the sequence number in the row. Whoever changes the marks
 * must have marksChanged emitted, as the record set does not know about them.
 */
#include "station/classified_list_gui.h"

#include <QColor>

namespace cf {

// The record set's columns, in the order of Column (ColumnSequence to ColumnUser).
ClassifiedListModel::ClassifiedListModel(RecordSet *records, QObject *parent)
    : RecordSetModel(records,
                     {{QStringLiteral("SEQUENCIA_ABATE"), QStringLiteral("Sequência")},
                      {QStringLiteral("NUMERO_LOTE"), QStringLiteral("Lote")},
                      {QStringLiteral("HORA_CLASSIFICACAO"), QStringLiteral("Hora Classificação")},
                      {QStringLiteral("USUARIO_CLASSIFICACAO"), QStringLiteral("Usuário")}},
                     parent)
{}

void ClassifiedListModel::marksChanged()
{
    // Repaints only the two extra columns. An empty table is skipped, since its last row would be
    // -1 and give an invalid index.
    if (rowCount() > 0) emit dataChanged(index(0, ColumnSide), index(rowCount() - 1, ColumnLabels));
}

// A valid parent has no columns because the table is flat, as Qt expects of table models.
int ClassifiedListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

ClassifiedListModel::Mark ClassifiedListModel::markOf(int row) const
{
    // Asks the base class directly, so the lookup does not pass through this class's data(), which
    // itself calls markOf.
    const QVariant seq = RecordSetModel::data(index(row, ColumnSequence), Qt::DisplayRole);
    bool ok = false;
    // The sequence may come as a floating-point value, so 12.0 becomes key 12. A null or
    // non-numeric sequence, or one with no entry, yields a default mark.
    const qint64 n = qint64(seq.toDouble(&ok));
    return ok ? m_marks.value(n) : Mark{};
}

QVariant ClassifiedListModel::data(const QModelIndex &index, int role) const
{
    // Record columns and invalid indexes go to the base model; only the alignment of valid cells
    // is overridden.
    if (!index.isValid() || index.column() < ColumnSide) {
        if (role == Qt::TextAlignmentRole && index.isValid()) return int(Qt::AlignCenter);
        return RecordSetModel::data(index, role);
    }
    const Mark m = markOf(index.row());
    if (index.column() == ColumnSide) {
        if (role == Qt::DisplayRole) return m.side;
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        // A row that is neither printed nor pending shows an empty cell and no tool tip.
        return m.labels == Labels::Printed   ? QStringLiteral("✓")
               : m.labels == Labels::Pending ? QStringLiteral("✗")
                                             : QString();
    case Qt::ToolTipRole:
        return m.labels == Labels::Printed   ? QStringLiteral("Etiquetas impressas")
               : m.labels == Labels::Pending ? QStringLiteral("Etiquetas pendentes (F7 / XALTP)")
                                             : QString();
    // Green is also returned for rows without a state, which has no effect as their text is empty.
    case Qt::ForegroundRole: return m.labels == Labels::Pending ? QColor(200, 0, 0) : QColor(0, 128, 0);
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    default: return {};
    }
}

QVariant ClassifiedListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return RecordSetModel::headerData(section, orientation, role);
    // Short captions keep every column in the panel; the full ones are the tool tips.
    static const QString shortTitles[ColumnCount] = {QStringLiteral("Seq."), QStringLiteral("Lote"),
                                                     QStringLiteral("Hora"), QStringLiteral("Usuário"),
                                                     QStringLiteral("Lado"), QStringLiteral("Etiq.")};
    // Both title arrays are indexed by section, so a new or moved column must change them in step
    // with Column.
    static const QString fullTitles[ColumnCount] = {
        QStringLiteral("Sequência"), QStringLiteral("Lote"),         QStringLiteral("Hora Classificação"),
        QStringLiteral("Usuário"),   QStringLiteral("Lado (banda)"), QStringLiteral("Etiquetas impressas")};
    // Keeps an out-of-range section from reading past the arrays.
    if (section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return shortTitles[section];
    if (role == Qt::ToolTipRole) return fullTitles[section];
    // The journal's columns take the header look of the record set's last column.
    return RecordSetModel::headerData(section < ColumnSide ? section : int(ColumnUser), orientation, role);
}

} // namespace cf
