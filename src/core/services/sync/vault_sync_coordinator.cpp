#include "core/services/sync/vault_sync_coordinator.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/vault/vault_locked_exception.h"
#include "core/services/vault/vault_parallel_opener.h"
#include "core/services/sync/vault_record_remote.h"
#include "core/services/backup/vault_rescue_mirror.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/repositories/vault_row_store.h"
#include "core/services/sync/vault_sync_bookkeeping.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/utils/time_slice.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>

namespace {

// The creation time in microseconds. Two records made within the same microsecond (an
// import, a fast loop) would share an id and overwrite each other's row, so ids only grow.
qint64 nextTemporaryId()
{
    static qint64 last = 0;
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    last = std::max(now, last + 1);
    return last;
}

} // namespace

VaultSyncCoordinator::VaultSyncCoordinator(VaultSyncBookkeeping& bookkeeping, VaultRowStore& rowStore,
                                           VaultRecordRemote& remote, VaultRowCipher& cipher, VaultRescueMirror& rescue)
    : _localVaultRepository(bookkeeping)
    , _owned(std::make_unique<OwnedVaultRowStore>(rowStore))
    , _rowStore(*_owned)
    , _totpRepository(remote)
    , _keyManager(cipher)
    , _rescue(rescue)
    , _sealer(std::make_unique<VaultRowSealer>(*_owned, cipher))
{
}

VaultSyncCoordinator::~VaultSyncCoordinator() = default;

VaultDeltaSyncHelper& VaultSyncCoordinator::deltaHelper()
{
    if (!_deltaHelper) {
        _deltaHelper = std::make_unique<VaultDeltaSyncHelper>(
            *_owned, _totpRepository, _localVaultRepository, _keyManager, *_sealer, _records, _pendingIds, _unopenedIds,
            [this](bool isVaultEncrypted, std::optional<QList<EncryptedVaultRow>> rows) -> QCoro::Task<void> {
                startRescueRefresh(isVaultEncrypted, std::move(rows));
                co_return;
            },
            [this] { clearMemoryPlaintext(); });
        _deltaHelper->setUploadInFlight([this](qint64 id) { return _uploadsInFlight.contains(id); });
    }
    return *_deltaHelper;
}

QList<TotpRecord> VaultSyncCoordinator::decryptedRecords() const
{
    QList<TotpRecord> records = _records.values();
    records.removeIf([](const TotpRecord& record) { return !record.isValid(); });
    return records;
}

std::optional<TotpRecord> VaultSyncCoordinator::decryptedRecord(qint64 id) const
{
    std::optional<TotpRecord> record = _records.value(id);
    if (record && !record->isValid())
        return std::nullopt;
    return record;
}

int VaultSyncCoordinator::pendingSyncCount() const
{
    return int(std::count_if(_pendingIds.cbegin(), _pendingIds.cend(), [this](qint64 id) {
        return !_unopenedIds.contains(id) && !_owned->isForeign(id);
    }));
}

bool VaultSyncCoordinator::hasCarriedRows() const
{
    if (_owned->account() == OwnedVaultRowStore::deviceOwner || _owned->devicesOwnApart())
        return false;
    const QHash<qint64, OwnedVaultRowStore::Entry>& entries = _owned->entries();
    return std::any_of(entries.cbegin(), entries.cend(), [](const OwnedVaultRowStore::Entry& entry) {
        return entry.owner == OwnedVaultRowStore::deviceOwner && !entry.removal;
    });
}

QCoro::Task<QList<TotpRecord>> VaultSyncCoordinator::devicesOwnRecords()
{
    const SecretBytes deviceKey = co_await _keyManager.deviceKey();
    QList<TotpRecord> records;
    auto read = _rowStore.forEachRow([&](EncryptedVaultRow& row) {
        const bool removal = row.waits(VaultPendingOp::remove);
        if (removal || _owned->ownerOf(row) != OwnedVaultRowStore::deviceOwner
            || row.encryptionMode != VaultRowEncryptionMode::device)
            return true;
        auto [opened, record] = VaultRowCipher::openRow(row, &deviceKey);
        if (opened && record.isValid())
            records.append(std::move(record));
        return true;
    });
    co_await std::move(read);
    co_return records;
}

QCoro::Task<QList<std::pair<TotpRecord, VaultPendingOp>>> VaultSyncCoordinator::unsentRecordsOf(qint64 account)
{
    const SecretBytes deviceKey = co_await _keyManager.deviceKey();
    QList<std::pair<TotpRecord, VaultPendingOp>> records;
    auto read = _rowStore.forEachRow([&](EncryptedVaultRow& row) {
        const bool neverSent = !TotpMergeEngine::isServerId(row.id);
        if ((!row.dirty && !neverSent) || _owned->ownerOf(row) != account
            || row.encryptionMode != VaultRowEncryptionMode::device)
            return true;
        const VaultPendingOp op =
            neverSent ? VaultPendingOp(VaultPendingOp::create) : row.pendingOp.value_or(VaultPendingOp::update);
        if (op == VaultPendingOp::remove)
            return true;
        auto [opened, record] = VaultRowCipher::openRow(row, &deviceKey);
        if (opened && record.isValid())
            records.append({std::move(record), op});
        return true;
    });
    co_await std::move(read);
    co_return records;
}

QCoro::Task<QSet<qint64>> VaultSyncCoordinator::waitingCreateIds()
{
    QSet<qint64> creates;
    const QSet<qint64> pending = _pendingIds; // a save may change the set meanwhile
    for (const qint64 id : pending) {
        const std::optional<EncryptedVaultRow> row = co_await _rowStore.getRow(id);
        if (row && row->waits(VaultPendingOp::create))
            creates.insert(id);
    }
    co_return creates;
}

void VaultSyncCoordinator::clearMemoryPlaintext()
{
    ++_memoryEpoch;
    _memoryOpen = false;
    _records.clear();
    _unopenedIds.clear(); // only a held key can tell; the next load counts again
}

QCoro::Task<void> VaultSyncCoordinator::handOverRows(VaultRowHandOver how)
{
    const SecretBytes deviceKey = co_await _keyManager.deviceKey();
    const QList<EncryptedVaultRow> rows = co_await _rowStore.getAllRows();
    QList<EncryptedVaultRow> after;
    after.reserve(rows.size());
    QList<qint64> dropped;
    QList<qint64> carried;
    QList<qint64> keptForOthers;
    bool changed = false;
    TimeSlice slice;
    for (const EncryptedVaultRow& row : rows) {
        const qint64 owner = _owned->ownerOf(row);
        const bool handed = (how.only ? owner == *how.only : owner != how.keeper) && !how.untouched.contains(owner);
        if (handed && how.devicesOwnApart && owner == OwnedVaultRowStore::deviceOwner) {
            keptForOthers.append(row.id);
            after.append(row);
            continue;
        }
        if (!handed) {
            // Kept for another account than the keeper: no record of the keeper's vault.
            if (!how.only && owner != how.keeper && owner != OwnedVaultRowStore::deviceOwner)
                keptForOthers.append(row.id);
            after.append(row);
            continue;
        }
        if (slice.due())
            co_await slice.pause();
        const bool removal = row.waits(VaultPendingOp::remove);
        // Another account's deletion its server has not taken yet stays its own, for its next
        // sign-in to send: dropped here, the record would come back from its vault.
        if (removal && !how.only && owner != OwnedVaultRowStore::deviceOwner
            && TotpMergeEngine::isServerId(row.id)) {
            after.append(row);
            continue;
        }
        // A record no server holds, or a change none has taken yet (a rescued record is one).
        const bool unsent = !TotpMergeEngine::isServerId(row.id) || row.dirty;
        if (how.keepUnsent && !removal && unsent) {
            // Kept for its owner; another account's record is no record of the keeper's vault.
            if (owner != OwnedVaultRowStore::deviceOwner)
                keptForOthers.append(row.id);
            after.append(row);
            continue;
        }
        // Rows owed their account's seal are its, as sealed ones are, though the device key opens them.
        const bool readable = !_owned->isSealedForAccount(row.id, owner, row.encryptionMode) && !removal
            && VaultRowCipher::openRow(row, &deviceKey).first;
        if (readable && how.carryReadable) {
            EncryptedVaultRow mine = row;
            mine.owner = OwnedVaultRowStore::deviceOwner;
            mine.dirty = true;
            mine.pendingOp = VaultPendingOp::create;
            changed = changed || !(mine.mark() == row.mark()) || row.owner != mine.owner;
            carried.append(row.id);
            after.append(std::move(mine));
        } else if (!readable && !removal && how.keepSealed) {
            if (!how.only && owner != OwnedVaultRowStore::deviceOwner)
                keptForOthers.append(row.id);
            after.append(row);
        } else {
            dropped.append(row.id);
            changed = true;
        }
    }
    // Read while they were readable here (signed out, or an account's deletion in doubt): they
    // leave the records the next sync merges.
    for (const qint64 id : std::as_const(keptForOthers)) {
        if (_records.remove(id))
            _unopenedIds.insert(id);
    }
    if (!changed)
        co_return;
    // Set before the rows land: a crash in between costs one needless sync, never a change
    // that is not pushed.
    if (!carried.isEmpty())
        co_await _localVaultRepository.setPendingLocalChanges(true);
    co_await _rowStore.replaceAllRows(std::move(after));
    for (const qint64 id : std::as_const(dropped)) {
        _records.remove(id);
        _pendingIds.remove(id);
        _unopenedIds.remove(id);
    }
    for (const qint64 id : std::as_const(carried))
        _pendingIds.insert(id);
}

void VaultSyncCoordinator::markUnopened(const QList<qint64>& ids)
{
    for (const qint64 id : ids)
        _unopenedIds.insert(id);
}

bool VaultSyncCoordinator::isLocked(bool vaultEncrypted) const
{
    return vaultEncrypted && !_keyManager.hasMasterKey();
}

QCoro::Task<void> VaultSyncCoordinator::saveCursor(qint64 version)
{
    // The cursor and the last vault version are always written together.
    co_await _localVaultRepository.saveLastVaultUpdatedAt(version);
    co_await _rowStore.saveSyncCursor(version);
}

QCoro::Task<void> VaultSyncCoordinator::followOwnWrite(qint64 version)
{
    // Versions only grow, one change at least one step: right after the cursor, nothing another
    // device did can lie between (nor before a vault's first version, from a cursor of 0).
    // Further on, something may; the next sync reads it, and this write again as a no-op.
    const qint64 cursor = co_await _rowStore.readSyncCursor();
    if (version == cursor + 1)
        co_await saveCursor(version);
}

QCoro::Task<void> VaultSyncCoordinator::saveSyncedServerIds()
{
    co_await _localVaultRepository.saveSyncedServerIds(_records.keys());
}

void VaultSyncCoordinator::startRescueRefresh(bool isVaultEncrypted, std::optional<QList<EncryptedVaultRow>> rows)
{
    // Runs detached from the next turn of the event loop, so that reading every row for the
    // copy never lengthens the save or sync that started it. It catches its own failures.
    [](VaultSyncCoordinator* self, std::weak_ptr<bool> alive, bool encrypted,
       std::optional<QList<EncryptedVaultRow>> given) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (alive.lock())
            co_await self->syncRescueMirrors(encrypted, std::move(given));
    }(this, _alive, isVaultEncrypted, std::move(rows));
}

QCoro::Task<void> VaultSyncCoordinator::syncRescueMirrors(bool isVaultEncrypted,
                                                           std::optional<QList<EncryptedVaultRow>> rows)
{
    try {
        if (isVaultEncrypted) {
            QList<EncryptedVaultRow> sealed;
            if (rows)
                sealed = std::move(*rows);
            else
                sealed = co_await _rowStore.getAllRows();
            co_await _rescue.syncEncryptedRowsBackup(std::move(sealed));
        } else {
            // An empty plaintext vault never replaces an existing copy.
            QList<TotpRecord> records = decryptedRecords();
            if (!records.isEmpty())
                co_await _rescue.syncRescueBackup(std::move(records));
        }
    } catch (const std::exception& error) {
        qWarning() << "Rescue copy refresh failed:" << error.what();
    }
}

std::optional<TotpRecord> VaultSyncCoordinator::encodeForRemote(const TotpRecord& record, bool vaultEncrypted)
{
    return deltaHelper().encodeForRemote(record, vaultEncrypted);
}

TotpRecord VaultSyncCoordinator::restoreFromRemoteResponse(const TotpRecord& remote, const TotpRecord& local,
                                                            bool vaultEncrypted)
{
    return VaultDeltaSyncHelper::restoreFromRemoteResponse(remote, local, vaultEncrypted);
}

QCoro::Task<VaultSaveOutcome> VaultSyncCoordinator::saveLocalAndPush(TotpRecord record, bool signedIn,
                                                                     bool vaultEncrypted)
{
    // Without the master key the change could be neither stored nor uploaded; refuse it
    // rather than keep it in memory only.
    if (isLocked(vaultEncrypted))
        throw VaultLockedException();

    const QDateTime now = QDateTime::currentDateTime();
    const bool isNew = record.id() == 0;
    if (isNew || !record.updatedAt()) {
        TotpRecordChanges stamp;
        if (isNew)
            stamp.id = nextTemporaryId();
        if (!record.updatedAt())
            stamp.updatedAt = now;
        record = record.copyWith(stamp);
    }
    const qint64 localId = record.id();
    // A record of the device's own while an account is signed in is not in the account's vault
    // yet: only a merge with the account's list may send it (it may be there already).
    const bool carried = _owned->isCarried(localId);
    if (carried)
        signedIn = false;

    const SecretBytes deviceKey = co_await _keyManager.deviceKey();
    VaultLocalRowOptions dirtyRow;
    dirtyRow.dirty = true;
    dirtyRow.pendingOp = isNew || carried ? VaultPendingOp::create : VaultPendingOp::update;
    // A carried record keeps the device's form until it joins the vault: should the account
    // sign out first, the device still opens it.
    const std::optional<EncryptedVaultRow> written = _sealer->seal(record, deviceKey, vaultEncrypted, dirtyRow);
    if (written) {
        co_await _rowStore.putRow(*written);
        _pendingIds.insert(localId);
    }
    _records.insert(localId, record);

    if (!signedIn) {
        co_await _localVaultRepository.setPendingLocalChanges(true);
        co_return VaultSaveOutcome{false, true, localId};
    }

    bool failed = false;
    qint64 keptId = localId;
    _uploadsInFlight.insert(localId);
    try {
        const std::optional<TotpRecord> upload = encodeForRemote(record, vaultEncrypted);
        if (!upload || !written)
            throw VaultLockedException();
        TotpRecord answer;
        if (isNew)
            answer = co_await _totpRepository.createRecord(*upload);
        else
            answer = co_await _totpRepository.updateRecord(*upload);
        const TotpRecord kept = restoreFromRemoteResponse(answer, record, vaultEncrypted);
        co_await deltaHelper().settleUpload(*written, kept, *upload, deviceKey, vaultEncrypted);
        keptId = kept.id();
        qint64 version = 0;
        if (answer.vaultUpdatedAt())
            version = *answer.vaultUpdatedAt();
        else if (kept.syncVersion() > 0)
            version = kept.syncVersion();
        if (version > 0)
            co_await followOwnWrite(version);
        // Locked during the upload, the map is empty and says nothing of what is synced.
        if (!isLocked(vaultEncrypted))
            co_await saveSyncedServerIds();
        if (_pendingIds.isEmpty())
            co_await _localVaultRepository.setPendingLocalChanges(false);
    } catch (const std::exception& error) {
        qDebug() << "Saving to the server failed; kept as a local change:" << error.what();
        failed = true;
    }
    if (failed)
        co_await _localVaultRepository.setPendingLocalChanges(true);
    else
        startRescueRefresh(vaultEncrypted);
    uploadEnded(localId);
    if (failed)
        co_return VaultSaveOutcome{false, true, localId};
    co_return VaultSaveOutcome{true, false, keptId};
}

void VaultSyncCoordinator::uploadEnded(qint64 id)
{
    _uploadsInFlight.remove(id);
    if (!_uploadsInFlight.isEmpty() || _settleWaiters.empty())
        return;
    // Woken from the event loop, not from inside this save: its caller may still have steps of
    // its own before anybody reads the records.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiters = std::exchange(_settleWaiters, {}), alive = std::weak_ptr<bool>(_alive)] {
            if (!alive.lock())
                return; // the session is gone; so is everything the waiters would touch
            for (const std::coroutine_handle<> waiter : waiters)
                waiter.resume();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> VaultSyncCoordinator::uploadsSettled()
{
    struct Settled
    {
        VaultSyncCoordinator& coordinator;
        bool await_ready() const noexcept { return coordinator._uploadsInFlight.isEmpty(); }
        void await_suspend(std::coroutine_handle<> waiter) { coordinator._settleWaiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    // Another save may have started before the waiters woke.
    while (!_uploadsInFlight.isEmpty())
        co_await Settled{*this};
}

QCoro::Task<VaultDeleteOutcome> VaultSyncCoordinator::deleteLocalAndPush(qint64 id, bool signedIn, bool vaultEncrypted)
{
    if (isLocked(vaultEncrypted))
        throw VaultLockedException();

    // Not the account's record: nothing of it is on the account's server.
    const bool accounts = !_owned->isCarried(id) && !_owned->isForeign(id);
    _records.remove(id);
    _unopenedIds.remove(id);
    if (!accounts) {
        co_await _rowStore.deleteRow(id);
        _pendingIds.remove(id);
        co_return VaultDeleteOutcome{false, false};
    }
    // A record whose create was never sent is on no server, whatever its id looks like (a rescue
    // copy's records keep the ids of the vault they came from): nothing to delete there.
    const std::optional<EncryptedVaultRow> stored = co_await _rowStore.getRow(id);
    const bool waitingCreate = stored && stored->waits(VaultPendingOp::create);
    const bool onServer = VaultDeltaSyncHelper::isServerId(id) && !waitingCreate;
    if (signedIn && onServer) {
        if (stored) {
            co_await _rowStore.putRow(stored->copyWith(true, VaultPendingOp::remove));
            _pendingIds.insert(id);
        }
        bool failed = false;
        try {
            const std::optional<qint64> version = co_await deltaHelper().deleteOnServer(id);
            co_await _rowStore.deleteRow(id);
            _pendingIds.remove(id);
            if (version && *version > 0)
                co_await followOwnWrite(*version);
            co_await saveSyncedServerIds();
        } catch (const std::exception& error) {
            qDebug() << "Deleting on the server failed; kept as a pending deletion:" << error.what();
            failed = true;
        }
        if (failed) {
            co_await _localVaultRepository.addPendingDeletedId(id);
            co_await _localVaultRepository.setPendingLocalChanges(true);
            co_return VaultDeleteOutcome{false, true};
        }
        startRescueRefresh(vaultEncrypted);
        co_return VaultDeleteOutcome{true, false};
    }

    co_await _rowStore.deleteRow(id);
    _pendingIds.remove(id);
    if (!signedIn && onServer) {
        co_await _localVaultRepository.addPendingDeletedId(id);
        co_await _localVaultRepository.setPendingLocalChanges(true);
    }
    co_return VaultDeleteOutcome{false, !signedIn};
}

QCoro::Task<bool> VaultSyncCoordinator::loadFromLocalStore(bool vaultEncrypted)
{
    ++_memoryEpoch;
    // Also as it ends, whichever way: what was read while it ran is not what it left.
    const auto loaded = qScopeGuard([this] { ++_memoryEpoch; });
    _memoryOpen = false;
    const SecretBytes deviceKey = co_await _keyManager.deviceKey();
    const bool pending = co_await _localVaultRepository.hasPendingLocalChanges();
    const QSet<qint64> synced = co_await _localVaultRepository.readSyncedServerIds();

    co_await _rowStore.migrateLegacyRecordsIfNeeded([this]() { return _keyManager.deviceKey(); }, pending,
                                                    vaultEncrypted, _keyManager.masterKey(), synced);

    const qint64 account = _owned->account();
    const bool signedIn = account != OwnedVaultRowStore::deviceOwner;
    if (signedIn && !isLocked(vaultEncrypted) && vaultEncrypted && _beforeOpening)
        co_await _beforeOpening();

    _pendingIds.clear();
    _unopenedIds.clear();
    const bool locked = isLocked(vaultEncrypted);
    QSet<qint64> foreign;
    // Each row is handed on as it is read and let go, so a large vault is never in memory twice
    // (all its sealed rows beside all its records); the rows open on several cores meanwhile.
    VaultParallelOpener opener(deviceKey, _keyManager.masterKey().get());
    auto read = _rowStore.forEachRow([&](EncryptedVaultRow& row) {
        const qint64 owner = _owned->ownerOf(row);
        if (row.dirty)
            _pendingIds.insert(row.id);
        const bool removal = row.waits(VaultPendingOp::remove);
        // Another account's rows are kept for it, never shown as this vault's records; so are the
        // device's own while kept apart from the account.
        if (signedIn && _owned->isForeignOwner(owner)) {
            if (!removal)
                foreign.insert(row.id);
            return true;
        }
        // Signed out, rows owed their account's seal are closed to the device as sealed ones are.
        if (!signedIn && _owned->isSealedForAccount(row.id, owner, row.encryptionMode)
            && row.encryptionMode == VaultRowEncryptionMode::device) {
            if (!removal)
                foreign.insert(row.id);
            return true;
        }
        if (!locked && !removal)
            opener.add(std::move(row));
        return true;
    });
    co_await std::move(read);
    std::vector<VaultParallelOpener::Opened> opened = opener.finish();

    _records.clear();
    if (locked)
        co_return false;
    _unopenedIds = foreign;
    for (VaultParallelOpener::Opened& row : opened) {
        if (!row.opened) {
            // Kept exactly as it is and counted; one such row never hides the others. Whether
            // the key itself is stale is for the caller to prove.
            if (row.mode == VaultRowEncryptionMode::master)
                _unopenedIds.insert(row.id);
        } else if (row.record.isValid()) {
            _records.insert(row.id, std::move(row.record));
        }
    }
    _memoryOpen = true;
    co_return true;
}

QCoro::Task<void> VaultSyncCoordinator::replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted,
                                                                   bool clearExisting, std::optional<qint64> syncVersion)
{
    VaultReplaceOptions options;
    options.clearExisting = clearExisting;
    options.syncVersion = syncVersion;
    co_await replaceAllPlaintextInStore(std::move(records), vaultEncrypted, std::move(options));
}

QCoro::Task<void> VaultSyncCoordinator::replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted,
                                                                   VaultReplaceOptions options)
{
    // Sealing needs the master key; without it every record would be skipped and, with
    // clearExisting, the stored vault wiped.
    if (isLocked(vaultEncrypted)
        && std::any_of(records.cbegin(), records.cend(), [](const TotpRecord& r) { return r.isValid(); }))
        throw VaultLockedException();

    const SecretBytes deviceKey = co_await _keyManager.deviceKey();
    // Sealing a large vault takes a while: it runs in short stretches between the screens' events.
    TimeSlice slice;
    QSet<qint64> listed;
    listed.reserve(records.size());
    for (const TotpRecord& record : std::as_const(records)) {
        listed.insert(record.id());
        if (slice.due())
            co_await slice.pause();
    }
    // Rows that do not open are never dropped by a replace: they may be the only copy. Nor are
    // rows kept for other accounts: this vault is not theirs.
    QList<EncryptedVaultRow> unopenedRows;
    // A copy: an event may change the set meanwhile.
    QSet<qint64> unopenedBefore = options.keepUnopened ? _unopenedIds : QSet<qint64>();
    if (options.keepForeign)
        unopenedBefore.unite(_owned->keptForAccountsIds());
    else
        unopenedBefore.subtract(_owned->keptForAccountsIds());
    for (const qint64 id : std::as_const(unopenedBefore)) {
        if (listed.contains(id))
            continue;
        if (const std::optional<EncryptedVaultRow> row = co_await _rowStore.getRow(id))
            unopenedRows.append(*row);
    }
    QSet<qint64> unopened;
    for (const EncryptedVaultRow& row : std::as_const(unopenedRows)) {
        // Another account's deletion waiting for its sign-in is kept, but is no record held.
        if (!(row.waits(VaultPendingOp::remove)))
            unopened.insert(row.id);
    }

    QList<EncryptedVaultRow> rows = unopenedRows;
    rows.reserve(rows.size() + records.size());
    std::vector<TotpRecord> kept;
    kept.reserve(std::size_t(records.size()));
    for (const TotpRecord& record : std::as_const(records)) {
        if (slice.due())
            co_await slice.pause();
        if (options.alreadyStored.contains(record.id()) && record.isValid()) {
            kept.push_back(record);
            continue;
        }
        VaultLocalRowOptions rowOptions;
        if (!options.keepOwner.contains(record.id()))
            rowOptions.owner = options.owner;
        const auto pending = options.pendingOps.constFind(record.id());
        if (pending != options.pendingOps.cend()) {
            // As a local save writes it: the next push sends it.
            rowOptions.dirty = true;
            rowOptions.pendingOp = pending.value();
        } else {
            const qint64 version = options.syncVersion ? *options.syncVersion : record.syncVersion();
            rowOptions.syncVersion = version;
            rowOptions.baseSyncVersion = version;
        }
        if (!record.isValid()) {
            if (VaultDeltaSyncHelper::isSealed(record)) {
                // Did not open: stored exactly as received, never re-sealed.
                rows.append(VaultRowCipher::wrapSealedPayload(record, *record.encryptedPayload(),
                                                              VaultRowEncryptionMode::master, rowOptions));
                unopened.insert(record.id());
            }
            continue;
        }
        std::optional<EncryptedVaultRow> row = _sealer->seal(record, deviceKey, vaultEncrypted, rowOptions);
        if (!row) {
            // The vault locked while this yielded: fail before anything is written rather
            // than leave the record out of the store.
            if (isLocked(vaultEncrypted))
                throw VaultLockedException();
            continue;
        }
        // A deletion waiting to be sent is a row, not a record shown.
        if (rowOptions.pendingOp && *rowOptions.pendingOp == VaultPendingOp::remove) {
            rows.append(std::move(*row));
            continue;
        }
        TotpRecordChanges keep;
        keep.syncVersion = row->syncVersion;
        keep.clearEncryptedPayload = true;
        kept.push_back(record.copyWith(keep));
        rows.append(std::move(*row));
    }

    QSet<qint64> pendingWritten;
    for (const EncryptedVaultRow& row : std::as_const(rows)) {
        if (row.dirty)
            pendingWritten.insert(row.id);
        if (slice.due())
            co_await slice.pause();
    }
    // The records as they will be once the rows are written, filled aside and taken in one
    // move right after the write: the records never show a half-made list.
    VaultRecordMap written;
    for (const TotpRecord& record : kept) {
        written.insert(record.id(), record);
        if (slice.due())
            co_await slice.pause();
    }
    std::vector<TotpRecord>().swap(kept);
    // Set before the rows land: a crash in between then costs one needless sync, never a
    // change that is not pushed.
    if (!pendingWritten.isEmpty())
        co_await _localVaultRepository.setPendingLocalChanges(true);

    if (options.clearExisting) {
        co_await _rowStore.replaceAllRows(rows);
        _pendingIds = pendingWritten;
    } else {
        for (qsizetype start = 0; start < rows.size(); start += writeBatchSize) {
            if (start > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            auto put = _rowStore.putRows(rows.mid(start, writeBatchSize));
            co_await std::move(put);
        }
        for (const EncryptedVaultRow& row : std::as_const(rows)) {
            if (row.dirty)
                _pendingIds.insert(row.id);
            else
                _pendingIds.remove(row.id);
        }
    }
    // A vault locked during the write keeps no plaintext: the rows are stored, sealed.
    if (!isLocked(vaultEncrypted)) {
        // Written over the vault, the records it held stay beside the new ones.
        const QList<TotpRecord> before = options.clearExisting ? QList<TotpRecord>() : _records.values();
        _records.swap(written);
        for (const TotpRecord& record : before) {
            if (!_records.contains(record.id()))
                _records.insert(record.id(), record);
        }
        if (options.clearExisting)
            _unopenedIds = unopened;
        else
            _unopenedIds.unite(unopened);
    }
    if (options.syncVersion && *options.syncVersion > 0)
        co_await saveCursor(*options.syncVersion);
    // The rows are the whole vault only when nothing was left as it was stored.
    if (options.alreadyStored.isEmpty())
        startRescueRefresh(vaultEncrypted, std::move(rows));
    else
        startRescueRefresh(vaultEncrypted);
}

QCoro::Task<bool> VaultSyncCoordinator::pushDirtyRows(bool vaultEncrypted)
{
    co_return co_await deltaHelper().pushDirtyRows(vaultEncrypted);
}

QCoro::Task<VaultDeltaApplyResult> VaultSyncCoordinator::applyChangesResult(VaultChangesResult changes,
                                                                            bool vaultEncrypted)
{
    co_return co_await deltaHelper().applyChangesResult(changes, vaultEncrypted);
}

std::optional<QString> VaultSyncCoordinator::formatDeltaMessage(int changedCount, bool manualSync)
{
    if (changedCount >= 1) {
        const QString count = QString::number(changedCount);
        return AppLocaleState::pick(QStringLiteral("已同步更新 ") + count + QStringLiteral(" 条凭据"),
                                    QStringLiteral("Updated ") + count + QStringLiteral(" credentials"));
    }
    if (manualSync)
        return AppLocalizations::inSessionLanguage().syncAlreadyLatest();
    return std::nullopt;
}

QCoro::Task<VaultSyncOutcome> VaultSyncCoordinator::handleRealtimeVaultEvent(UnifiedVaultChangedEvent event,
                                                                             bool vaultEncrypted, bool vaultLocked,
                                                                             RefreshUser refreshUser,
                                                                             IncrementalSync incrementalSync)
{
    // The vault's encryption changed on another device.
    if (event.op == QLatin1String("vault_rekeyed") || event.op == QLatin1String("vault_disabled")) {
        co_await refreshUser();
        co_return co_await incrementalSync();
    }

    const qint64 cursor = co_await _rowStore.readSyncCursor();
    if (event.syncVersion > 0 && cursor > 0 && event.syncVersion <= cursor)
        co_return VaultSyncOutcome{};
    // A gap: this device missed at least one change.
    const bool gap = cursor <= 0 || event.prevSyncVersion != cursor;

    if (event.op == QLatin1String("delete") && event.recordId) {
        const qint64 id = *event.recordId;
        const std::optional<EncryptedVaultRow> row = co_await _rowStore.getRow(id);
        if (row && row->dirty && !(row->pendingOp && *row->pendingOp == VaultPendingOp::remove))
            co_return co_await incrementalSync(); // the sync pushes the local change first
        // A previous version's row not yet told apart holds this server id only as this vault's
        // record: a server's ids are each one account's.
        const qint64 owner = row ? _owned->ownerOf(*row) : _owned->account();
        if (owner != _owned->account() && owner != OwnedVaultRowStore::undecidedOwner)
            co_return co_await incrementalSync(); // not a row of this account's vault
        // The record left the server whatever this device missed before: its row goes now,
        // since a locked vault's sync cannot read the list that would tell it so.
        co_await _rowStore.deleteRow(id);
        _pendingIds.remove(id);
        _records.remove(id);
        if (gap)
            co_return co_await incrementalSync();
        co_await saveCursor(event.syncVersion);
        // Locked, the rows were all the deletion touched: the vault stays locked.
        if (!vaultLocked)
            co_await saveSyncedServerIds();
        co_return VaultSyncOutcome{vaultLocked, true, false, std::nullopt, std::nullopt};
    }
    if (gap)
        co_return co_await incrementalSync();

    if (event.op == QLatin1String("upsert") && event.recordId) {
        const qint64 id = *event.recordId;
        const std::optional<EncryptedVaultRow> row = co_await _rowStore.getRow(id);
        if (row && row->dirty)
            co_return co_await incrementalSync();
        std::optional<VaultSyncOutcome> applied;
        try {
            applied = co_await applyUpsertInPlace(event, id, vaultEncrypted, vaultLocked, row);
        } catch (const std::exception& error) {
            qDebug() << "Applying a vault change in place failed; syncing instead:" << error.what();
        }
        if (applied)
            co_return *applied;
        co_return co_await incrementalSync();
    }

    co_return co_await incrementalSync();
}

QCoro::Task<std::optional<VaultSyncOutcome>> VaultSyncCoordinator::applyUpsertInPlace(
    const UnifiedVaultChangedEvent& event, qint64 recordId, bool vaultEncrypted, bool vaultLocked,
    std::optional<EncryptedVaultRow> before)
{
    const std::optional<TotpRecord> fetched = co_await _totpRepository.getRecord(recordId);
    if (!fetched)
        throw std::runtime_error("the server answered no record");
    const TotpRecord& record = *fetched;
    const qint64 version = record.syncVersion() > 0 ? record.syncVersion() : event.syncVersion;
    const SecretBytes deviceKey = co_await _keyManager.deviceKey();

    // A save while the record was fetched holds a newer local change: the sync pushes it.
    const std::optional<EncryptedVaultRow> now = co_await _rowStore.getRow(recordId);
    if (bool(now) != bool(before) || (now && !(now->mark() == before->mark())))
        co_return std::nullopt;

    VaultLocalRowOptions options;
    options.syncVersion = version;
    options.baseSyncVersion = version;
    if (vaultEncrypted || VaultDeltaSyncHelper::isSealed(record)) {
        // Nothing to store without a payload; the sync counts it and reads it again later.
        if (!VaultDeltaSyncHelper::isSealed(record))
            co_return std::nullopt;
        const EncryptedVaultRow row = VaultRowCipher::wrapSealedPayload(record, *record.encryptedPayload(),
                                                                        VaultRowEncryptionMode::master, options);
        co_await _rowStore.putRow(row);
        co_await saveCursor(event.syncVersion);
        if (!vaultLocked && _keyManager.hasMasterKey()) {
            const auto [opened, decrypted] = _keyManager.decryptLocalRow(row, deviceKey);
            if (!opened) {
                // Kept sealed as received and counted; the rest of the vault stays open.
                _unopenedIds.insert(recordId);
                _records.remove(recordId);
                co_return VaultSyncOutcome{false, true, false, std::nullopt, std::nullopt};
            }
            _unopenedIds.remove(recordId);
            if (decrypted.isValid())
                _records.insert(recordId, decrypted);
        }
        co_return VaultSyncOutcome{vaultLocked, true, false, std::nullopt, std::nullopt};
    }

    if (const auto row = _keyManager.encryptLocalRow(record, deviceKey, false, options))
        co_await _rowStore.putRow(*row);
    if (record.isValid()) {
        TotpRecordChanges keep;
        keep.clearEncryptedPayload = true;
        _records.insert(recordId, record.copyWith(keep));
    }
    co_await saveCursor(event.syncVersion);
    co_return VaultSyncOutcome{false, true, false, std::nullopt, std::nullopt};
}
