#include "features/migration/batch_import_selection.h"

#include <algorithm>

BatchImportSelection::BatchImportSelection(QList<TotpRecord> records) : _records(std::move(records))
{
    _categories.reserve(_records.size());
    for (const TotpRecord& record : _records)
        _categories.append(categoryOf(record));
    _selected = QList<bool>(_records.size(), true);
}

ImportCategoryFilter BatchImportSelection::categoryOf(const TotpRecord& record)
{
    if (record.hasTotp())
        return ImportCategoryFilter::totp;
    if (record.hasPassword())
        return ImportCategoryFilter::password;
    return ImportCategoryFilter::note;
}

qsizetype BatchImportSelection::count(ImportCategoryFilter category) const
{
    if (category == ImportCategoryFilter::all)
        return _records.size();
    return std::count(_categories.cbegin(), _categories.cend(), category);
}

bool BatchImportSelection::showsCategoryChips() const
{
    int filled = 0;
    for (const ImportCategoryFilter category : {ImportCategoryFilter::totp, ImportCategoryFilter::password, ImportCategoryFilter::note})
        filled += count(category) > 0 ? 1 : 0;
    return filled >= 2;
}

QList<qsizetype> BatchImportSelection::filteredRows() const
{
    QList<qsizetype> rows;
    rows.reserve(_records.size());
    for (qsizetype i = 0; i < _records.size(); ++i) {
        if (_filter == ImportCategoryFilter::all || _categories[i] == _filter)
            rows.append(i);
    }
    return rows;
}

qsizetype BatchImportSelection::selectedCount() const
{
    return std::count(_selected.cbegin(), _selected.cend(), true);
}

bool BatchImportSelection::isCurrentFilterAllSelected() const
{
    const QList<qsizetype> rows = filteredRows();
    if (rows.isEmpty())
        return false;
    return std::all_of(rows.cbegin(), rows.cend(), [this](qsizetype row) { return _selected[row]; });
}

void BatchImportSelection::toggleSelectCurrentFilter()
{
    const bool value = !isCurrentFilterAllSelected();
    for (const qsizetype row : filteredRows())
        _selected[row] = value;
}

BatchImportConfig BatchImportSelection::result() const
{
    BatchImportConfig config;
    config.merge = _merge;
    for (qsizetype i = 0; i < _records.size(); ++i) {
        if (_selected[i])
            config.records.append(_records[i]);
    }
    return config;
}
