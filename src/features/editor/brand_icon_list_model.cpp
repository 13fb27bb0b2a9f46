/*
 * Feeds a Qt item view with pointers to catalogue entries instead of copies. The constructor and
 * later calls to setFilter rebuild the row list through the static filtered, and data finds its
 * entry through defAt, which turns a row out of range into null. A change of name language keeps
 * the rows and only announces new labels.
 */
#include "features/editor/brand_icon_list_model.h"

#include "core/utils/brand/brand_helper.h"

BrandIconListModel::BrandIconListModel(QObject* parent) : QAbstractListModel(parent)
{
    setFilter(allCategories, QString());
}

QList<const BrandDef*> BrandIconListModel::filtered(const QList<BrandDef>& rows, const QString& category,
                                                    const QString& query)
{
    // A blank query becomes empty here and skips the text match, so the category alone decides.
    const QString q = query.trimmed().toLower();
    QList<const BrandDef*> out;
    for (const BrandDef& def : rows) {
        if (category != allCategories && def.category != category)
            continue;
        if (!q.isEmpty()) {
            bool hit = def.name.toLower().contains(q) || (def.nameEn && def.nameEn->toLower().contains(q))
                       || def.key.toLower().contains(q);
            // The !hit test skips the keywords when a name or the key matched, and stops at the
            // first keyword that does.
            for (qsizetype i = 0; !hit && i < def.keywords.size(); ++i)
                hit = def.keywords.at(i).toLower().contains(q);
            if (!hit)
                continue;
        }
        out.append(&def);
    }
    return out;
}

void BrandIconListModel::setFilter(const QString& category, const QString& query)
{
    beginResetModel();
    _rows = filtered(BrandHelper::definitions(), category, query);
    endResetModel();
}

void BrandIconListModel::setChineseNames(bool zh)
{
    if (_zh == zh)
        return;
    _zh = zh;
    // The guard is needed because an empty list has no last row: its index would be built from -1.
    if (!_rows.isEmpty())
        emit dataChanged(index(0), index(int(_rows.size()) - 1), {Qt::DisplayRole});
}

QString BrandIconListModel::labelOf(const BrandDef& def, bool zh)
{
    if (zh)
        return def.name;
    return def.nameEn.value_or(def.name);
}

const BrandDef* BrandIconListModel::defAt(int row) const
{
    return row >= 0 && row < _rows.size() ? _rows.at(row) : nullptr;
}

int BrandIconListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant BrandIconListModel::data(const QModelIndex& index, int role) const
{
    const BrandDef* def = defAt(index.row());
    if (!def || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return labelOf(*def, _zh);
    case KeyRole:
        return def->key;
    case DefRole:
        // The delegate reads this back as const void*, so both sides must keep that exact type.
        return QVariant::fromValue(static_cast<const void*>(def));
    default:
        return {};
    }
}
