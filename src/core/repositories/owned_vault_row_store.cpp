#include "core/repositories/owned_vault_row_store.h"

namespace {

bool isRemoval(const EncryptedVaultRow& row)
{
    return row.dirty && row.pendingOp && *row.pendingOp == VaultPendingOp::remove;
}

} // namespace

OwnedVaultRowStore::OwnedVaultRowStore(VaultRowStore& rows) : _rows(rows) {}

qint64 OwnedVaultRowStore::ownerOf(const EncryptedVaultRow& row) const
{
    if (row.owner)
        return *row.owner;
    return _legacyOwner ? _legacyOwner(row) : _account;
}

std::optional<OwnedVaultRowStore::Entry> OwnedVaultRowStore::entry(qint64 id) const
{
    const auto found = _entries.constFind(id);
    if (found == _entries.cend())
        return std::nullopt;
    return *found;
}

bool OwnedVaultRowStore::isForeign(qint64 id) const
{
    if (_account == deviceOwner)
        return false;
    const auto found = _entries.constFind(id);
    return found != _entries.cend() && found->owner != _account && found->owner != deviceOwner;
}

bool OwnedVaultRowStore::isCarried(qint64 id) const
{
    if (_account == deviceOwner)
        return false;
    const auto found = _entries.constFind(id);
    return found != _entries.cend() && found->owner == deviceOwner;
}

QSet<qint64> OwnedVaultRowStore::idsOf(qint64 owner) const
{
    QSet<qint64> ids;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (it->owner == owner)
            ids.insert(it.key());
    }
    return ids;
}

QSet<qint64> OwnedVaultRowStore::foreignIds() const
{
    QSet<qint64> ids;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (isForeign(it.key()))
            ids.insert(it.key());
    }
    return ids;
}

void OwnedVaultRowStore::stamp(EncryptedVaultRow& row) const
{
    if (row.owner)
        return;
    const auto found = _entries.constFind(row.id);
    if (found != _entries.cend())
        row.owner = found->owner;
    else if (_account != deviceOwner || !_legacyOwner)
        row.owner = _account;
    else
        row.owner = _legacyOwner(row);
}

void OwnedVaultRowStore::note(const EncryptedVaultRow& row)
{
    forget(row.id);
    const bool removal = isRemoval(row);
    _entries.insert(row.id, Entry{ownerOf(row), row.encryptionMode, row.dirty, removal});
    if (removal)
        ++_removals;
}

void OwnedVaultRowStore::forget(qint64 id)
{
    const auto found = _entries.constFind(id);
    if (found == _entries.cend())
        return;
    if (found->removal)
        --_removals;
    _entries.erase(found);
}

void OwnedVaultRowStore::reindex(const QList<EncryptedVaultRow>& rows)
{
    _entries.clear();
    _removals = 0;
    _entries.reserve(rows.size());
    for (const EncryptedVaultRow& row : rows)
        note(row);
    _indexed = true;
}

QCoro::Task<void> OwnedVaultRowStore::indexAll()
{
    co_await getAllRows();
}

QCoro::Task<QList<EncryptedVaultRow>> OwnedVaultRowStore::getAllRows()
{
    const quint64 writesBefore = _writes;
    const bool settled = _writesInFlight == 0;
    QList<EncryptedVaultRow> rows = co_await _rows.getAllRows();
    // Rows read beside a write may be older than the index.
    if (settled && _writes == writesBefore)
        reindex(rows);
    co_return rows;
}

QCoro::Task<void> OwnedVaultRowStore::forEachRow(std::function<bool(EncryptedVaultRow&)> take)
{
    // Indexed on the way: a load reads every row once anyway.
    const quint64 writesBefore = _writes;
    const bool settled = _writesInFlight == 0;
    QHash<qint64, Entry> seen;
    int removals = 0;
    bool whole = true;
    auto read = _rows.forEachRow([&](EncryptedVaultRow& row) {
        const bool removal = isRemoval(row);
        seen.insert(row.id, Entry{ownerOf(row), row.encryptionMode, row.dirty, removal});
        if (removal)
            ++removals;
        if (take(row))
            return true;
        whole = false;
        return false;
    });
    co_await std::move(read);
    if (whole && settled && _writes == writesBefore) {
        _entries = std::move(seen);
        _removals = removals;
        _indexed = true;
    }
}

QCoro::Task<bool> OwnedVaultRowStore::hasRows()
{
    co_return co_await _rows.hasRows();
}

QCoro::Task<QList<EncryptedVaultRow>> OwnedVaultRowStore::getDirtyRows()
{
    co_return co_await _rows.getDirtyRows();
}

QCoro::Task<std::optional<EncryptedVaultRow>> OwnedVaultRowStore::getRow(qint64 id)
{
    co_return co_await _rows.getRow(id);
}

QCoro::Task<void> OwnedVaultRowStore::putRow(EncryptedVaultRow row)
{
    const WriteInFlight writing(*this);
    stamp(row);
    note(row);
    co_await _rows.putRow(std::move(row));
}

QCoro::Task<void> OwnedVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    const WriteInFlight writing(*this);
    for (EncryptedVaultRow& row : rows) {
        stamp(row);
        note(row);
    }
    co_await _rows.putRows(std::move(rows));
}

QCoro::Task<void> OwnedVaultRowStore::deleteRow(qint64 id)
{
    const WriteInFlight writing(*this);
    forget(id);
    co_await _rows.deleteRow(id);
}

QCoro::Task<void> OwnedVaultRowStore::clearAllRows()
{
    const WriteInFlight writing(*this);
    _entries.clear();
    _removals = 0;
    _indexed = true;
    co_await _rows.clearAllRows();
}

QCoro::Task<void> OwnedVaultRowStore::replaceAllRows(QList<EncryptedVaultRow> rows)
{
    const WriteInFlight writing(*this);
    for (EncryptedVaultRow& row : rows)
        stamp(row);
    reindex(rows);
    co_await _rows.replaceAllRows(std::move(rows));
}

QCoro::Task<qint64> OwnedVaultRowStore::readSyncCursor()
{
    co_return co_await _rows.readSyncCursor();
}

QCoro::Task<void> OwnedVaultRowStore::saveSyncCursor(qint64 cursor)
{
    co_await _rows.saveSyncCursor(cursor);
}

QCoro::Task<int> OwnedVaultRowStore::migrateLegacyRecordsIfNeeded(DeviceKeyProvider deviceKey,
                                                                  bool hasPendingLocalChanges, bool vaultEncrypted,
                                                                  std::shared_ptr<SecretBytes> masterKey,
                                                                  QSet<qint64> syncedServerIds)
{
    co_return co_await _rows.migrateLegacyRecordsIfNeeded(std::move(deviceKey), hasPendingLocalChanges, vaultEncrypted,
                                                          std::move(masterKey), std::move(syncedServerIds));
}
