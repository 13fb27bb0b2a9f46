#pragma once

#include "features/migration/batch_import_config.h"

#include <QList>

enum class ImportCategoryFilter { all, totp, password, note };

// What the batch import preview decides, apart from its look: one selection flag per record
// (all set at first), the category filter and the strategy. The categories are counted once;
// the selection is counted when asked. A list near the file cap holds most of a million
// records, so nothing here builds a list per question.
class BatchImportSelection
{
public:
    explicit BatchImportSelection(QList<TotpRecord> records);

    // totp with a secret, password with a password only, note otherwise.
    static ImportCategoryFilter categoryOf(const TotpRecord& record);

    const QList<TotpRecord>& records() const { return _records; }
    qsizetype size() const { return _records.size(); }
    ImportCategoryFilter category(qsizetype row) const { return _categories[row]; }
    qsizetype count(ImportCategoryFilter category) const { return _counts[int(category)]; }
    // The category chips show only when at least two categories hold records.
    bool showsCategoryChips() const;

    ImportCategoryFilter filter() const { return _filter; }
    void setFilter(ImportCategoryFilter filter) { _filter = filter; }
    // Record positions under the current filter, in record order.
    QList<qsizetype> filteredRows() const;
    bool isFiltered(qsizetype row) const { return _filter == ImportCategoryFilter::all || _categories[row] == _filter; }

    bool isSelected(qsizetype row) const { return _selected[row]; }
    void setSelected(qsizetype row, bool selected) { _selected[row] = selected; }
    qsizetype selectedCount() const;
    // True when the filter shows rows and every one of them is selected.
    bool isCurrentFilterAllSelected() const;
    // Sets every row under the filter to the opposite of isCurrentFilterAllSelected; the
    // other rows keep their flags.
    void toggleSelectCurrentFilter();

    bool merge() const { return _merge; }
    void setMerge(bool merge) { _merge = merge; }

    // The selected records whatever the filter, in record order, and the strategy.
    BatchImportConfig result() const;

private:
    QList<TotpRecord> _records;
    QList<ImportCategoryFilter> _categories;
    // By category, `all` first.
    qsizetype _counts[4] = {};
    QList<bool> _selected;
    ImportCategoryFilter _filter = ImportCategoryFilter::all;
    bool _merge = true;
};
