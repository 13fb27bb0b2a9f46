#pragma once

#include "core/utils/brand/brand_def.h"

#include <QAbstractListModel>
#include <QList>

// The brand catalogue rows the icon picker shows, filtered by category and search text, in
// catalogue order. The rows point into BrandHelper::definitions, which lives for the program.
class BrandIconListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static inline const QString allCategories = QStringLiteral("all");

    enum Role { KeyRole = Qt::UserRole + 1, DefRole };

    explicit BrandIconListModel(QObject* parent = nullptr);

    // Category "all" keeps every row; the query is trimmed and matched, ignoring letter case,
    // against the name, the English name, the key and the keywords.
    void setFilter(const QString& category, const QString& query);
    static QList<const BrandDef*> filtered(const QList<BrandDef>& rows, const QString& category, const QString& query);

    // Whether tiles show the Chinese names.
    void setChineseNames(bool zh);
    // The label a tile shows.
    static QString labelOf(const BrandDef& def, bool zh);

    const BrandDef* defAt(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<const BrandDef*> _rows;
    bool _zh = false;
};
