/*
 * Keeps the palette's rows and the highlighted index behind Qt's list model interface. A new row
 * set resets the views, while a moved highlight reports just the two rows it touches.
 */
#include "features/quickfill/quick_fill_list_model.h"

void QuickFillListModel::setRows(QList<QuickFillRow> rows, int highlighted)
{
    beginResetModel();
    _rows = std::move(rows);
    _highlighted = highlighted;
    endResetModel();
}

void QuickFillListModel::setHighlighted(int highlighted)
{
    const int old = _highlighted;
    _highlighted = highlighted;
    // Either index may lie outside the rows, as with an empty list, and then has nothing to
    // repaint.
    if (old >= 0 && old < _rows.size())
        emit dataChanged(index(old), index(old));
    if (highlighted >= 0 && highlighted < _rows.size())
        emit dataChanged(index(highlighted), index(highlighted));
}

int QuickFillListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant QuickFillListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const QuickFillRow& row = _rows.at(index.row());
    // "Mail" with user "ann" reads "Mail, ann".
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row.username.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.username;
    return {};
}
