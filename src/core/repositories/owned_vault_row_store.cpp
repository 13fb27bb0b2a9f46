/*
 * Passes reads and writes on to an underlying row store and keeps an in-memory index that answers
 * ownership questions and counts. Row writes give each row an owner first, await the underlying
 * store, and only then update the index. Full reads rebuild the index, but only when no write
 * overlapped them. Queries such as foreign ids or counts use the index alone, so until a full
 * read, clear or replace has finished they know only the rows written here. The removal counter
 * must change together with the entries.
 */
#include "core/repositories/owned_vault_row_store.h"

#include <algorithm>

OwnedVaultRowStore::OwnedVaultRowStore(VaultRowStore& rows) : _rows(rows) {}

// An owner stored in the row always wins. The index keeps the result as it was when the row was
// noted, so a later setAccount() does not change the owner of entries already there.
qint64 OwnedVaultRowStore::ownerOf(const EncryptedVaultRow& row) const
{
    if (row.owner)
        return *row.owner;
    return _legacyOwner ? _legacyOwner(row) : _account;
}

// An id missing from the index answers false, so before the first full read false does not prove
// that the row belongs to the working account.
bool OwnedVaultRowStore::isForeign(qint64 id) const
{
    const auto found = _entries.constFind(id);
    return found != _entries.cend() && isForeignOwner(found->owner);
}

bool OwnedVaultRowStore::isCarried(qint64 id) const
{
    if (_account == deviceOwner || _devicesOwnApart)
        return false;
    const auto found = _entries.constFind(id);
    return found != _entries.cend() && found->owner == deviceOwner;
}

// Includes rows marked for removal, which foreignCount() skips: with three foreign entries, one of
// them a removal, this gives three ids and the count is 2.
QSet<qint64> OwnedVaultRowStore::foreignIds() const
{
    QSet<qint64> ids;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (isForeign(it.key()))
            ids.insert(it.key());
    }
    return ids;
}

qint64 OwnedVaultRowStore::ownerForWrite(qint64 id) const
{
    // The indexed owner comes before the working account, so rewriting account 9's row without an
    // owner while account 7 is signed in leaves it with 9.
    const auto found = _entries.constFind(id);
    if (found != _entries.cend())
        return found->owner;
    if (_account != deviceOwner)
        return _account;
    // A record made while nobody is signed in is the device's own, merged into whichever account
    // next signs in with a merge: no account's unsent changes are told from it otherwise. Before
    // the index is read, an unknown id may still be a stored row of the last account's.
    if (_indexed || !_legacyOwner)
        return deviceOwner;
    // The legacy rule takes a row, so it gets one with only the id set; the other fields keep
    // their defaults.
    EncryptedVaultRow row;
    row.id = id;
    return _legacyOwner(row);
}

int OwnedVaultRowStore::foreignCount() const
{
    return int(std::count_if(_entries.cbegin(), _entries.cend(), [this](const Entry& entry) {
        return isForeignOwner(entry.owner) && !entry.removal;
    }));
}

int OwnedVaultRowStore::foreignSealedCount() const
{
    int count = 0;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (isForeignOwner(it->owner) && !it->removal && isSealedForAccount(it.key(), it->owner, it->mode))
            ++count;
    }
    return count;
}

int OwnedVaultRowStore::devicesOwnApartCount() const
{
    if (!devicesOwnApart())
        return 0;
    return int(std::count_if(_entries.cbegin(), _entries.cend(), [](const Entry& entry) {
        return entry.owner == deviceOwner && !entry.removal;
    }));
}

QSet<qint64> OwnedVaultRowStore::keptForAccountsIds() const
{
    // While signed out no owner counts as foreign and foreignIds() would be empty, so the loop
    // below goes by the seal instead.
    if (_account != deviceOwner)
        return foreignIds();
    QSet<qint64> ids;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (isSealedForAccount(it.key(), it->owner, it->mode))
            ids.insert(it.key());
    }
    return ids;
}

void OwnedVaultRowStore::stamp(EncryptedVaultRow& row) const
{
    if (!row.owner)
        row.owner = ownerForWrite(row.id);
}

OwnedVaultRowStore::Entry OwnedVaultRowStore::entryOf(const EncryptedVaultRow& row, qint64 owner)
{
    return Entry{owner, row.encryptionMode, row.waits(VaultPendingOp::remove), row.dirty};
}

// Drops the old entry first so that a removal is not counted twice: noting the same removal again
// takes the counter from 1 to 0 and back to 1.
void OwnedVaultRowStore::note(const EncryptedVaultRow& row)
{
    forget(row.id);
    const Entry entry = entryOf(row, ownerOf(row));
    _entries.insert(row.id, entry);
    if (entry.removal)
        ++_removals;
}

void OwnedVaultRowStore::forget(qint64 id)
{
    const auto found = _entries.constFind(id);
    if (found == _entries.cend())
        return;
    // Read before the erase, which invalidates the iterator.
    if (found->removal)
        --_removals;
    _entries.erase(found);
}

// A repeated id ends with its last row, and going through note() keeps the removal counter right
// for it.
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
    // Both values are needed. A write begun earlier that finishes during the read leaves _writes
    // unchanged and shows only in settled; one begun during the read shows only in _writes.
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
    // Collected aside, so the current index keeps answering during the read and survives one that
    // stops early or fails.
    QHash<qint64, Entry> seen;
    int removals = 0;
    bool whole = true;
    auto read = _rows.forEachRow([&](EncryptedVaultRow& row) {
        // Taken before the callback, which gets the row by mutable reference and may change it or
        // move it out.
        const Entry entry = entryOf(row, ownerOf(row));
        seen.insert(row.id, entry);
        if (entry.removal)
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
    // The guard lasts until the index is updated, and its destructor also lowers the in-flight
    // count when the write throws.
    const WriteInFlight writing(*this);
    stamp(row);
    // The index follows only a write that succeeded.
    const EncryptedVaultRow written = row;
    co_await _rows.putRow(std::move(row));
    note(written);
}

QCoro::Task<void> OwnedVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    const WriteInFlight writing(*this);
    for (EncryptedVaultRow& row : rows)
        stamp(row);
    const QList<EncryptedVaultRow> written = rows;
    co_await _rows.putRows(std::move(rows));
    for (const EncryptedVaultRow& row : written)
        note(row);
}

QCoro::Task<void> OwnedVaultRowStore::deleteRow(qint64 id)
{
    const WriteInFlight writing(*this);
    co_await _rows.deleteRow(id);
    forget(id);
}

QCoro::Task<void> OwnedVaultRowStore::clearAllRows()
{
    const WriteInFlight writing(*this);
    co_await _rows.clearAllRows();
    _entries.clear();
    _removals = 0;
    _indexed = true;
}

QCoro::Task<void> OwnedVaultRowStore::replaceAllRows(QList<EncryptedVaultRow> rows)
{
    const WriteInFlight writing(*this);
    // Stamping uses the old index, so ids already known keep their owners; it has to come before
    // reindex() clears the entries.
    for (EncryptedVaultRow& row : rows)
        stamp(row);
    const QList<EncryptedVaultRow> written = rows;
    co_await _rows.replaceAllRows(std::move(rows));
    reindex(written);
}

QCoro::Task<qint64> OwnedVaultRowStore::readSyncCursor()
{
    co_return co_await _rows.readSyncCursor();
}

QCoro::Task<void> OwnedVaultRowStore::saveSyncCursor(qint64 cursor)
{
    // Needs no write guard, because the cursor is not part of the index.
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
