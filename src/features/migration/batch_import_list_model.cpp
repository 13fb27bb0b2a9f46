/*
 * Maps view rows to positions in the record list held by the selection. refreshRows() takes the
 * filter from the selection, and rowCount(), data() and recordAt() then go by that snapshot, so it
 * has to run after each filter change. The two pointers are borrowed and must stay valid while the
 * model is read.
 */
#include "features/migration/batch_import_list_model.h"

#include "features/migration/batch_import_selection.h"

BatchImportListModel::BatchImportListModel(const BatchImportSelection* selection, const QList<bool>* duplicates,
                                           QObject* parent)
    : QAbstractListModel(parent), _selection(selection), _duplicates(duplicates)
{
    refreshRows();
}

int BatchImportListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_all ? _selection->size() : _rows.size());
}

QVariant BatchImportListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype record = recordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return _selection->records()[record].displayTitle();
    case Qt::CheckStateRole:
        return _selection->isSelected(record) ? Qt::Checked : Qt::Unchecked;
    case RecordIndexRole:
        return QVariant::fromValue(record);
    case DuplicateRole:
        return _duplicates->at(record);
    default:
        return {};
    }
}

void BatchImportListModel::refreshRows()
{
    beginResetModel();
    _all = _selection->filter() == ImportCategoryFilter::all;
    _rows = _all ? QList<qsizetype>() : _selection->filteredRows();
    endResetModel();
}

void BatchImportListModel::refreshFlags()
{
    // With no rows, rowCount() - 1 would be -1 and give an invalid index, so nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}
