/*
 * Keeps rows in a hash by id and their order in a separate id list; puts, deletes and clears
 * change both, so each listed id has its row. Reads of several rows follow the list and hand out
 * copies. With failWrites set, putRow, putRows, deleteRow and replaceAllRows throw before they
 * touch anything, and the exception reaches whoever awaits the task.
 */
#include "memory_vault_row_store.h"

#include <algorithm>
#include <stdexcept>

QCoro::Task<QList<EncryptedVaultRow>> MemoryVaultRowStore::getAllRows()
{
    QList<EncryptedVaultRow> rows;
    for (const qint64 id : _ids) {
        if (_rows.contains(id))
            rows.append(_rows.value(id));
    }
    co_return rows;
}

QCoro::Task<void> MemoryVaultRowStore::forEachRow(std::function<bool(EncryptedVaultRow&)> take)
{
    // A copy of each: take may change the store.
    for (const qint64 id : QList<qint64>(_ids)) {
        std::optional<EncryptedVaultRow> stored = row(id);
        if (stored && !take(*stored))
            co_return;
    }
}

QCoro::Task<bool> MemoryVaultRowStore::hasRows()
{
    co_return std::any_of(_ids.cbegin(), _ids.cend(), [this](qint64 id) { return _rows.contains(id); });
}

QCoro::Task<QList<EncryptedVaultRow>> MemoryVaultRowStore::getDirtyRows()
{
    QList<EncryptedVaultRow> rows = co_await getAllRows();
    rows.removeIf([](const EncryptedVaultRow& row) { return !row.dirty; });
    co_return rows;
}

QCoro::Task<std::optional<EncryptedVaultRow>> MemoryVaultRowStore::getRow(qint64 id)
{
    co_return row(id);
}

std::optional<EncryptedVaultRow> MemoryVaultRowStore::row(qint64 id) const
{
    if (!_rows.contains(id))
        return std::nullopt;
    return _rows.value(id);
}

QCoro::Task<void> MemoryVaultRowStore::putRow(EncryptedVaultRow row)
{
    if (failWrites)
        throw std::runtime_error("the store refused the write");
    // Replaces a row of the same id, while the id keeps its first place in the list: putting 4, 9,
    // 4 leaves the order 4, 9.
    _rows.insert(row.id, row);
    if (!_ids.contains(row.id))
        _ids.append(row.id);
    co_return;
}

QCoro::Task<void> MemoryVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    if (failWrites)
        throw std::runtime_error("the store refused the write");
    if (rows.isEmpty())
        co_return;
    // Counts batches, not rows: three rows add 1, an empty batch adds nothing and a lone putRow is
    // not counted.
    ++putRowsCalls;
    for (const EncryptedVaultRow& row : rows)
        co_await putRow(row);
}

QCoro::Task<void> MemoryVaultRowStore::deleteRow(qint64 id)
{
    if (failWrites)
        throw std::runtime_error("the store refused the write");
    _ids.removeOne(id);
    _rows.remove(id);
    co_return;
}

QCoro::Task<void> MemoryVaultRowStore::clearAllRows()
{
    _ids.clear();
    _rows.clear();
    _cursor = 0;
    // The flag tells a cleared cursor from a saved 0; readSyncCursor gives 0 for both.
    _hasCursor = false;
    co_return;
}

QCoro::Task<void> MemoryVaultRowStore::replaceAllRows(QList<EncryptedVaultRow> rows)
{
    // Checked before the clear: putRows would throw as well, but only once the old rows were gone.
    if (failWrites)
        throw std::runtime_error("the store refused the write");
    co_await clearAllRows();
    co_await putRows(std::move(rows));
}

QCoro::Task<qint64> MemoryVaultRowStore::readSyncCursor()
{
    co_return _cursor;
}

QCoro::Task<void> MemoryVaultRowStore::saveSyncCursor(qint64 version)
{
    _cursor = version;
    _hasCursor = true;
    co_return;
}

QCoro::Task<int> MemoryVaultRowStore::migrateLegacyRecordsIfNeeded(DeviceKeyProvider, bool, bool, std::shared_ptr<SecretBytes>,
                                                                   QSet<qint64>)
{
    ++migrateCalls;
    co_return 0;
}
