/*
 * Holds the state behind the import preview in parallel lists indexed by record position: records,
 * categories and selection flags. Records, categories and counts are fixed by the constructor;
 * afterwards only the flags, the filter and the merge choice change. Changing the filter leaves
 * the flags alone.
 */
#include "features/migration/batch_import_selection.h"

#include <algorithm>

BatchImportSelection::BatchImportSelection(QList<TotpRecord> records) : _records(std::move(records))
{
    _categories.reserve(_records.size());
    for (const TotpRecord& record : _records) {
        _categories.append(categoryOf(record));
        ++_counts[int(_categories.last())];
    }
    // categoryOf() never returns `all`, so the loop leaves this slot at zero and the total is set
    // here.
    _counts[int(ImportCategoryFilter::all)] = _records.size();
    _selected = QList<bool>(_records.size(), true);
}

ImportCategoryFilter BatchImportSelection::categoryOf(const TotpRecord& record)
{
    // Tested first, so a record with both secret and password counts once, as totp.
    if (record.hasTotp())
        return ImportCategoryFilter::totp;
    if (record.hasPassword())
        return ImportCategoryFilter::password;
    return ImportCategoryFilter::note;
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
        if (isFiltered(i))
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
    // Without this an empty category would pass the loop and count as fully selected.
    if (count(_filter) == 0)
        return false;
    for (qsizetype i = 0; i < _records.size(); ++i) {
        if (!_selected[i] && isFiltered(i))
            return false;
    }
    return true;
}

void BatchImportSelection::toggleSelectCurrentFilter()
{
    // Decided before the flags change. With 2 of 3 rows selected, the first toggle selects all
    // three and the next clears them.
    const bool value = !isCurrentFilterAllSelected();
    for (qsizetype i = 0; i < _records.size(); ++i) {
        if (isFiltered(i))
            _selected[i] = value;
    }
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
