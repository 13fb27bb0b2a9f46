#include "features/session/session_server_sync.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/error_text.h"
#include "features/session/session_hand_over.h"
#include "features/session/session_notifier.h"
#include "features/session/session_record_operations.h"
#include "features/session/session_state.h"
#include "features/session/session_vault_operations.h"

#include <QDebug>
#include <algorithm>

namespace {

bool isServerId(qint64 id)
{
    return TotpMergeEngine::isServerId(id);
}

// The account's deletions kept on their rows, waiting to be sent: another account's sign-in in
// between forgot the list of pending deletions, not the rows.
QSet<qint64> waitingDeletionsOf(const OwnedVaultRowStore& rows, qint64 account)
{
    QSet<qint64> ids;
    const QHash<qint64, OwnedVaultRowStore::Entry>& entries = rows.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->removal && it->owner == account && isServerId(it.key()))
            ids.insert(it.key());
    }
    return ids;
}

// Only ids the server gave can have been on the server; a temporary id in this list would
// make the next merge take its record for one deleted on the server.
QList<qint64> serverIdsOf(const QList<TotpRecord>& records)
{
    QList<qint64> ids;
    for (const TotpRecord& record : records) {
        if (isServerId(record.id()))
            ids.append(record.id());
    }
    return ids;
}

QSet<qint64> serverIdSet(const QList<qint64>& ids)
{
    QSet<qint64> set;
    for (qint64 id : ids) {
        if (isServerId(id))
            set.insert(id);
    }
    return set;
}

std::optional<QDateTime> timeOf(const TotpRecord& record)
{
    return record.updatedAt() ? record.updatedAt() : record.createdAt();
}

// The first local record with the same id, else (when the secret is not empty) the same
// normalized secret.
const TotpRecord* localCounterpart(const QList<TotpRecord>& local, const TotpRecord& remote)
{
    for (const TotpRecord& record : local) {
        if (record.id() == remote.id())
            return &record;
    }
    const QString secret = TotpMergeEngine::normalizeSecret(remote.secret());
    if (secret.isEmpty())
        return nullptr;
    for (const TotpRecord& record : local) {
        if (TotpMergeEngine::normalizeSecret(record.secret()) == secret)
            return &record;
    }
    return nullptr;
}

QString upToDateText()
{
    return AppLocalizations::inSessionLanguage().syncAlreadyLatest();
}

} // namespace

SessionServerSync::SessionServerSync(SessionState& state, Collaborators with)
    : _state(state), _notifier(with.notifier), _owner(with.owner), _now(std::move(with.now)),
      _coordinator(with.coordinator), _rowStore(with.rowStore), _localVaultRepository(with.localVaultRepository),
      _authRepository(with.authRepository), _totpRepository(with.totpRepository), _apiClient(std::move(with.apiClient)),
      _keyManager(with.keyManager), _realtime(with.realtime), _records(with.records), _vault(with.vault),
      _handOver(with.handOver)
{
}

// ---- Entry points ----

QCoro::Task<void> SessionServerSync::refreshRecords()
{
    // The user asked for a sync: with nobody signed in there is nothing to sync with, and an
    // answer of "nothing new" would pass the local vault off as synced. Refused at once, before
    // the busy wrapper: the request to sign in is the caller's to show, not an error the next
    // sign-in page would find in the session.
    if (!_state.user) {
        _state.isOffline = true;
        throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).pleaseLoginFirst());
    }
    auto task = _notifier.runBusy([this]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        co_await syncWithServer(true, true);
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionServerSync::syncOnResume()
{
    // Passkeys the system used while the app was away, on every return; not waited for.
    startDetached([this] { return _records.drainNativePasskeyEvents(); });
    if (!_state.user || _state.isSyncing || _state.isBusy)
        co_return;
    co_await startRealtimeIfNeeded();
    const QDateTime now = _now();
    if (_lastResumeSyncAt && _lastResumeSyncAt->msecsTo(now) < resumeSyncIntervalMs)
        co_return;
    _lastResumeSyncAt = now;
    co_await syncWithServer();
}

// ---- The sync ----

QCoro::Task<void> SessionServerSync::syncWithServer(bool force, bool isManual)
{
    if (_state.isSyncing) {
        _syncAgain = true;
        co_return;
    }
    if (_state.isHandingOver) {
        _state.syncAfterHandOver = true;
        co_return;
    }
    if (!_state.user) {
        _state.isOffline = true;
        co_return;
    }
    _state.isSyncing = true;
    _notifier.notifyListeners();

    std::exception_ptr failure;
    try {
        co_await runSync(force, isManual);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await _handOver.sealAfterAnswers(true);

    std::exception_ptr handlerFailure;
    if (failure) {
        bool unauthorized = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            unauthorized = e.statusCode() == 401;
            if (!unauthorized)
                _state.errorMessage.reset();
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] sync failed:" << e.what();
        } catch (...) {
        }
        try {
            if (unauthorized)
                co_await signOutLocally();
            _state.isOffline = true;
        } catch (...) {
            handlerFailure = std::current_exception();
        }
    }

    _state.isSyncing = false;
    if (!_state.isVaultLocked)
        _vault.reportUnopenedRecords(false);
    _records.scheduleNativePasskeySync();
    _notifier.notifyListeners();
    if (handlerFailure)
        std::rethrow_exception(handlerFailure);
    if (std::exchange(_syncAgain, false) && _state.user)
        co_await syncWithServer(true, false);
}

QCoro::Task<void> SessionServerSync::signOutLocally()
{
    // This device only: no server call; the records, rows and cursor stay, and what the device
    // shows from here on is what a start signed out shows.
    const std::optional<qint64> account = _state.user ? std::optional<qint64>(_state.user->id) : std::nullopt;
    const bool encrypted = _state.vaultEncrypted();
    stopRealtime();
    // A log-out may have ended the session while the refused request was on its way.
    if (account)
        co_await _handOver.signedOutByServer(*account);
    _state.user.reset();
    _handOver.workFor(std::nullopt);
    co_await _localVaultRepository.clearUser();
    co_await _apiClient->clearSession();
    _state.isVaultLocked = false;
    if (encrypted) {
        // Signed out, the account's key has nothing left to open here.
        _keyManager.lock();
        _coordinator.clearMemoryPlaintext();
        co_await _keyManager.clearPersistedBiometricKey();
        co_await _keyManager.clearCachedVaultParams();
    }
    co_await _coordinator.loadFromLocalStore(false);
    // The home says what the device still holds, sealed or not, as a start signed out does.
    if (_coordinator.recordCount() > 0 || _coordinator.rows().heldCount() > 0)
        _state.hasEnteredOfflineMode = true;
}

QCoro::Task<qint64> SessionServerSync::readSince()
{
    const qint64 cursor = co_await _rowStore.readSyncCursor();
    const qint64 lastVersion = (co_await _localVaultRepository.readLastVaultUpdatedAt()).value_or(0);
    co_return std::max(cursor, lastVersion);
}

QCoro::Task<void> SessionServerSync::runSync(bool force, bool isManual)
{
    _mergeEpoch = _coordinator.memoryEpoch();
    co_await startRealtimeIfNeeded();
    bool pending = _coordinator.pendingSyncCount() > 0;
    if (!pending)
        pending = co_await _localVaultRepository.hasPendingLocalChanges();
    const qint64 cursor = co_await _rowStore.readSyncCursor();
    const qint64 lastVersion = (co_await _localVaultRepository.readLastVaultUpdatedAt()).value_or(0);
    const qint64 since = std::max(cursor, lastVersion);

    // Quick check: an automatic sync of a device that holds records, knows a vault version
    // and has nothing pending stops here when the server has nothing new.
    QSet<qint64> deleted;
    // The server's vault version by a check that ran before the list is read; none when no
    // check was done.
    std::optional<qint64> checkedVersion;
    if (!force && !pending && _coordinator.recordCount() > 0 && since >= 1) {
        std::optional<VaultSyncCheckResult> check;
        try {
            check = co_await _totpRepository.checkSync(since);
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] sync check failed:" << e.what();
        }
        if (check) {
            checkedVersion = check->vaultUpdatedAt;
            deleted = QSet<qint64>(check->deletedIds.cbegin(), check->deletedIds.cend());
            if (!check->hasUpdates) {
                bool stored = true;
                try {
                    if (cursor == 0 && check->vaultUpdatedAt > 0) {
                        co_await _rowStore.saveSyncCursor(check->vaultUpdatedAt);
                        co_await _localVaultRepository.saveLastVaultUpdatedAt(check->vaultUpdatedAt);
                    }
                } catch (const std::exception& e) {
                    qDebug() << "[SessionServerSync] storing the vault version failed:" << e.what();
                    stored = false;
                }
                if (stored) {
                    _state.isOffline = false;
                    _state.errorMessage.reset();
                    _state.syncMessage = isManual ? std::optional<QString>(upToDateText()) : std::nullopt;
                    co_return;
                }
            }
        }
    }

    const std::optional<AuthUser> fetched = co_await _authRepository.getCurrentUser();
    if (!fetched) {
        if (_state.user)
            _state.isOffline = true;
        co_return;
    }
    AuthUser me = *fetched;
    _state.user = me;
    co_await _localVaultRepository.saveUser(me);

    // After the vault was re-keyed elsewhere, nothing goes up under the held key until the
    // server's parameters have proven it.
    if (_state.vaultParamsUnconfirmed)
        co_await _vault.proveHeldKey(true);
    // The delta step opens the vault with the device's copy of the key when it can.
    if (me.isVaultEncrypted && !_keyManager.isUnlocked())
        co_await openWithTheDevicesCopy();

    // A device with local records or changes and no cursor (never synced, or records handed
    // over to this account) merges them with the full list, which sends them itself, matched
    // by id and then by secret: pushed first, each record the account already holds would go
    // up as a second copy. While the vault is locked the list does not open and the merge
    // waits for the unlock, with the cursor left at 0.
    // The device's own records (made signed out, or brought along from another account) are
    // merged the same way, whatever the cursor.
    const bool mergeWithFullList =
        (cursor == 0 && (_coordinator.recordCount() > 0 || _coordinator.pendingSyncCount() > 0 || pending))
        || (_coordinator.hasCarriedRows() && !_state.isVaultLocked);
    if (!mergeWithFullList && (_coordinator.pendingSyncCount() > 0 || pending) && !_state.vaultParamsUnconfirmed)
        co_await _coordinator.pushDirtyRows(me.isVaultEncrypted);

    if (!mergeWithFullList) {
        std::optional<VaultChangesResult> changes;
        std::exception_ptr changesFailure;
        try {
            auto request = _totpRepository.getChanges(cursor > 0 ? std::optional<qint64>(cursor) : std::nullopt);
            changes = co_await std::move(request);
        } catch (const ApiException& e) {
            // An older server without the changes endpoint: take the full list instead.
            if (e.statusCode() != 404)
                changesFailure = std::current_exception();
        } catch (...) {
            changesFailure = std::current_exception();
        }
        if (changesFailure)
            std::rethrow_exception(changesFailure);

        if (changes) {
            const bool sealed = hasEncryptedEnvelopes(changes->records);
            const bool encrypted = me.isVaultEncrypted || sealed;
            if (!me.isVaultEncrypted && sealed) {
                me = me.copyWith(true);
                _state.user = me;
                co_await _localVaultRepository.saveUser(me);
            }
            const bool wasLocked = _state.isVaultLocked;
            const VaultDeltaApplyResult outcome = co_await _coordinator.applyChangesResult(*changes, encrypted);
            // Records that the held key does not open: the key is given up only when the
            // server no longer knows it (the vault was re-keyed); otherwise they are kept.
            if (!outcome.locked && outcome.unopenedCount > 0) {
                co_await _vault.proveHeldKey(true);
                if (!_keyManager.isUnlocked()) {
                    _state.isOffline = false;
                    co_return;
                }
            }
            if (outcome.locked) {
                if (wasLocked && !_keyManager.isUnlocked())
                    _state.isVaultLocked = true;
                else
                    co_await _vault.invalidateStaleKey();
                _state.isOffline = false;
                co_return;
            }
            _state.isVaultLocked = false;
            _state.syncMessage =
                VaultSyncCoordinator::formatDeltaMessage(outcome.addedCount + outcome.updatedCount, isManual);
            _state.isOffline = false;
            _state.errorMessage.reset();
            co_return;
        }
    }

    co_await runFullSync(me, isManual, checkedVersion, std::move(deleted));
}

QCoro::Task<void> SessionServerSync::runFullSync(const AuthUser& me, bool isManual,
                                                 std::optional<qint64> checkedVersion, QSet<qint64> deleted)
{
    if (!checkedVersion) {
        try {
            const VaultSyncCheckResult check = co_await _totpRepository.checkSync();
            deleted = QSet<qint64>(check.deletedIds.cbegin(), check.deletedIds.cend());
            checkedVersion = check.vaultUpdatedAt;
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] sync check failed:" << e.what();
        }
    }

    // Local changes made from here on, while the server is asked, must survive the replace.
    RowSnapshot before = co_await rowsSnapshot();

    QList<TotpRecord> listed = co_await _totpRepository.listRecords();
    auto resolve = resolveRemoteRecords(me, std::move(listed));
    const std::optional<QList<TotpRecord>> remote = co_await std::move(resolve);
    if (!remote) {
        // Locked, or the key is stale: nothing in the store changes.
        _state.isOffline = false;
        co_return;
    }

    QList<TotpRecord> valid;
    // Records that did not open are stored exactly as they came; records of an encrypted
    // vault without any payload hold nothing to store and are counted, with the cursor left
    // where the next sync reads them again.
    QList<TotpRecord> unopened;
    QList<qint64> empty;
    const bool encryptedVault = _state.vaultEncrypted();
    for (const TotpRecord& record : *remote) {
        if (record.isValid())
            valid.append(record);
        else if (hasEncryptedEnvelopes({record}))
            unopened.append(record);
        else if (encryptedVault)
            empty.append(record.id());
    }
    auto merge = mergeLocalRecordsToRemote(std::move(valid), isManual, deleted);
    const std::optional<QList<TotpRecord>> merged = co_await std::move(merge);
    if (!merged) {
        // The vault was unlocked or locked while the server was asked: the sync that follows
        // reads the records as they are now.
        _syncAgain = true;
        _state.isOffline = false;
        co_return;
    }
    QList<TotpRecord> kept;
    for (const TotpRecord& record : *merged) {
        if (record.isValid())
            kept.append(record);
    }

    // The position is what this device has read: the check before the list, or the newest
    // record the list held. The merge's own uploads are newer still, and so may be a change
    // another device made meanwhile; the next sync reads both (its own as no-ops).
    std::optional<qint64> version = readVersionOf(*remote, checkedVersion);
    if (!empty.isEmpty())
        version.reset();

    if (!co_await storeMergedRecords(kept + unopened, version, std::move(before))) {
        _syncAgain = true;
        _state.isOffline = false;
        co_return;
    }
    _coordinator.markUnopened(empty);
    _state.isOffline = false;
    _state.errorMessage.reset();
}

QCoro::Task<SessionServerSync::RowSnapshot> SessionServerSync::rowsSnapshot()
{
    RowSnapshot snapshot;
    const QList<EncryptedVaultRow> rows = co_await _rowStore.getAllRows();
    for (const EncryptedVaultRow& row : rows)
        snapshot.insert(row.id, row.mark());
    co_return snapshot;
}

QCoro::Task<bool> SessionServerSync::storeMergedRecords(QList<TotpRecord> kept, std::optional<qint64> syncVersion,
                                                        RowSnapshot before)
{
    const bool encrypted = _state.vaultEncrypted();

    // Rows written while the server was asked (a save, a delete, an applied event) hold what
    // the merge never saw; what they say now wins over the merged list.
    const QList<EncryptedVaultRow> rowsNow = co_await _rowStore.getAllRows();
    if (_coordinator.memoryEpoch() != _mergeEpoch)
        co_return false;
    QList<EncryptedVaultRow> late;
    QSet<qint64> lateIds;
    QSet<qint64> present;
    for (const EncryptedVaultRow& row : rowsNow) {
        present.insert(row.id);
        const auto mark = before.constFind(row.id);
        if (mark == before.cend() || !(*mark == row.mark())) {
            late.append(row);
            lateIds.insert(row.id);
        }
    }
    QSet<qint64> removed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!present.contains(it.key()))
            removed.insert(it.key());
    }
    QHash<qint64, TotpRecord> current;
    for (const TotpRecord& record : _coordinator.decryptedRecords())
        current.insert(record.id(), record);

    // What the server refused stays a local change: a create keeps a non-server id, so the
    // next push creates it; an update stays an update of its server id.
    QList<TotpRecord> unconfirmed;
    QSet<qint64> unconfirmedIds;
    for (const TotpRecord& record : std::as_const(_refusedCreates)) {
        unconfirmedIds.insert(record.id());
        if (isServerId(record.id())) {
            TotpRecordChanges fresh;
            fresh.id = 0; // a server id the server does not know: created anew under a new id
            unconfirmed.append(record.copyWith(fresh));
        } else {
            unconfirmed.append(record);
        }
    }
    for (const TotpRecord& record : std::as_const(_refusedUpdates)) {
        unconfirmedIds.insert(record.id());
        unconfirmed.append(record);
    }
    _refusedCreates.clear();
    _refusedUpdates.clear();
    const QSet<qint64> createdByMerge = std::exchange(_createdByMerge, {});

    QList<TotpRecord> clean;
    for (const TotpRecord& record : kept) {
        const qint64 id = record.id();
        if (!lateIds.contains(id) && !unconfirmedIds.contains(id) && !removed.contains(id))
            clean.append(record);
    }
    QList<EncryptedVaultRow> sealedLate;
    for (const EncryptedVaultRow& row : std::as_const(late)) {
        if (row.dirty)
            continue;
        if (current.contains(row.id))
            clean.append(current.value(row.id)); // confirmed by the server meanwhile
        else
            sealedLate.append(row); // not open in memory: the sealed row itself goes back
    }

    // The merged records are all the account's now, the device's own that went into it too.
    VaultReplaceOptions asAccounts;
    asAccounts.syncVersion = syncVersion;
    if (_state.user)
        asAccounts.owner = _state.user->id;
    auto replace = _coordinator.replaceAllPlaintextInStore(clean, encrypted, std::move(asAccounts));
    co_await std::move(replace);
    co_await _localVaultRepository.setPendingLocalChanges(false);

    for (const TotpRecord& record : std::as_const(unconfirmed)) {
        if (lateIds.contains(record.id()) || removed.contains(record.id()))
            continue;
        auto save = _coordinator.saveLocalAndPush(record, false, encrypted);
        co_await std::move(save);
    }
    for (const EncryptedVaultRow& row : std::as_const(late)) {
        if (!row.dirty)
            continue;
        if (row.pendingOp && *row.pendingOp == VaultPendingOp::remove) {
            // Removes the row again and keeps a server id for the next push to delete.
            co_await _coordinator.deleteLocalAndPush(row.id, false, encrypted);
        } else if (createdByMerge.contains(row.id)) {
            // Saved before the merge read the records: the merge created it on the server,
            // and the server's record is among the kept ones. Keeping the temporary row too
            // would make a second copy.
            continue;
        } else if (current.contains(row.id)) {
            auto save = _coordinator.saveLocalAndPush(current.value(row.id), false, encrypted);
            co_await std::move(save);
        } else {
            sealedLate.append(row);
            co_await _localVaultRepository.setPendingLocalChanges(true);
        }
    }
    if (!sealedLate.isEmpty())
        co_await _rowStore.putRows(sealedLate);
    co_return true;
}

// ---- Merge ----

QCoro::Task<std::optional<QList<TotpRecord>>>
SessionServerSync::mergeLocalRecordsToRemote(QList<TotpRecord> remote, bool isManual, QSet<qint64> remoteDeletedIds)
{
    LocalVaultRepository& bookkeeping = _localVaultRepository;
    _refusedCreates.clear();
    _refusedUpdates.clear();
    _createdByMerge.clear();

    // A save still unanswered is left to end first: read as a local record, it would go up a
    // second time as a create beside the one its own save makes.
    co_await _coordinator.uploadsSettled();
    if (!_coordinator.memoryOpen() && _coordinator.memoryEpoch() == _mergeEpoch) {
        // The key came after the records were last read (an unlock still loading them, or the
        // device's copy of the key taken by this sync): read as they were, the stored rows
        // would be missing from the merge and dropped by its replace.
        auto load = _coordinator.loadFromLocalStore(_state.vaultEncrypted());
        if (!co_await std::move(load))
            co_return std::nullopt;
        _mergeEpoch = _coordinator.memoryEpoch();
    }
    if (_coordinator.memoryEpoch() != _mergeEpoch)
        co_return std::nullopt;
    const QList<TotpRecord> local = _coordinator.decryptedRecords();
    // The account's own records pair with its list by id first; the device's own, which the
    // account has never held, by secret only, against what that gives.
    QList<TotpRecord> own;
    QList<TotpRecord> carried;
    for (const TotpRecord& record : local)
        (_coordinator.rows().isCarried(record.id()) ? carried : own).append(record);
    const QList<qint64> pendingDeletedList = co_await bookkeeping.readPendingDeletedIds();
    QSet<qint64> pendingDeleted(pendingDeletedList.cbegin(), pendingDeletedList.cend());
    pendingDeleted.unite(waitingDeletionsOf(_coordinator.rows(), _coordinator.rows().account()));
    QSet<qint64> synced = serverIdSet(co_await bookkeeping.readSyncedServerIds());
    // A record still waiting for its create was never the server's: missing from the list, it
    // was not deleted elsewhere.
    synced.subtract(co_await _coordinator.waitingCreateIds());

    if (local.isEmpty() && pendingDeleted.isEmpty()) {
        // Nothing of this device's own: take the server's records.
        if (!remote.isEmpty()) {
            _state.syncMessage = AppLocalizations::inSessionLanguage().syncedCloudData(int(remote.size()));
        } else {
            _state.syncMessage = isManual ? std::optional<QString>(upToDateText()) : std::nullopt;
        }
        co_await bookkeeping.saveSyncedServerIds(serverIdsOf(remote));
        co_return remote;
    }

    const TotpMergePlan plan = TotpMergeEngine::mergeCarried(
        TotpMergeEngine::evaluateMerge(own, pendingDeleted, synced, remoteDeletedIds, remote), carried);

    bool deleteFailed = false;
    for (qint64 id : plan.remoteIdsToDelete) {
        try {
            co_await _totpRepository.deleteRecord(id);
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] delete on the server failed:" << e.what();
            deleteFailed = true;
        }
    }
    if (!deleteFailed && !pendingDeleted.isEmpty())
        co_await bookkeeping.clearPendingDeletedIds();

    auto merged = std::make_shared<QList<TotpRecord>>(plan.merged);
    auto created = std::make_shared<QSet<qint64>>();
    if (!plan.toCreate.isEmpty()) {
        auto push = _records.pushCreateBatchOrFallback(
            plan.toCreate, [merged, created](const TotpRecord& localRecord, const TotpRecord& keptRecord) {
                created->insert(localRecord.id());
                // The local record sits in the merged list under its own id; only a record
                // that lost its id is looked up by secret.
                auto found = std::find_if(merged->begin(), merged->end(), [&](const TotpRecord& record) {
                    return record.id() == localRecord.id();
                });
                const QString secret = TotpMergeEngine::normalizeSecret(localRecord.secret());
                if (found == merged->end() && !secret.isEmpty()) {
                    found = std::find_if(merged->begin(), merged->end(), [&](const TotpRecord& record) {
                        return TotpMergeEngine::normalizeSecret(record.secret()) == secret;
                    });
                }
                if (found != merged->end())
                    *found = keptRecord;
            });
        co_await std::move(push);
    }
    for (const TotpRecord& record : plan.toCreate) {
        if (!created->contains(record.id()))
            _refusedCreates.append(record);
    }
    _createdByMerge = *created;

    const bool encrypted = _state.vaultEncrypted();
    for (const TotpRecord& record : plan.toUpdate) {
        const std::optional<TotpRecord> upload = _coordinator.encodeForRemote(record, encrypted);
        if (!upload)
            continue;
        bool refused = false;
        try {
            co_await _totpRepository.updateRecord(*upload);
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] update on the server failed:" << e.what();
            refused = true;
        }
        if (refused)
            _refusedUpdates.append(record);
    }

    int fresh = 0;
    int newer = 0;
    for (const TotpRecord& record : remote) {
        const TotpRecord* counterpart = localCounterpart(local, record);
        if (!counterpart) {
            ++fresh;
            continue;
        }
        const std::optional<QDateTime> remoteTime = timeOf(record);
        const std::optional<QDateTime> localTime = timeOf(*counterpart);
        if (remoteTime && localTime && *remoteTime > *localTime)
            ++newer;
    }

    if (remote.isEmpty() && !plan.toCreate.isEmpty()) {
        _state.syncMessage = AppLocalizations::inSessionLanguage().firstSyncBackedUp(int(plan.toCreate.size()));
    } else if (!plan.toCreate.isEmpty() || !plan.toUpdate.isEmpty()) {
        _state.syncMessage = AppLocalizations::inSessionLanguage().twoWaySyncComplete(int(merged->size()));
    } else if (fresh + newer >= 1) {
        _state.syncMessage = AppLocalizations::inSessionLanguage().syncUpdatedCount(fresh + newer);
    } else {
        _state.syncMessage = isManual ? std::optional<QString>(upToDateText()) : std::nullopt;
    }

    co_await bookkeeping.saveSyncedServerIds(serverIdsOf(*merged));
    co_return *merged;
}

// ---- A sign-in's own records ----

QCoro::Task<void> SessionServerSync::takeAccountsRecords(AuthUser user, bool mergeDevicesRecords)
{
    _mergeEpoch = _coordinator.memoryEpoch();
    // Rows written while the server is asked (an event, a save) must survive the replace.
    RowSnapshot rowsBefore = co_await rowsSnapshot();
    // The vault's version is read before the list: read after it, it would also cover a change
    // another device made in between, and the next sync would start past that change.
    std::optional<qint64> serverVersion;
    try {
        const VaultSyncCheckResult check = co_await _totpRepository.checkSync();
        serverVersion = check.vaultUpdatedAt;
    } catch (...) {
        // An unknown server version counts as 0.
    }
    QList<TotpRecord> listed = co_await _totpRepository.listRecords();
    auto resolveTask = resolveRemoteRecords(user, std::move(listed));
    const std::optional<QList<TotpRecord>> resolved = co_await std::move(resolveTask);
    if (!resolved) {
        // Locked: what the device brought along waits, readable, for the unlock's merge.
        co_await _coordinator.loadFromLocalStore(_state.vaultEncrypted());
        _state.isOffline = false;
        co_return;
    }

    QList<TotpRecord> serverRecords;
    for (const TotpRecord& record : *resolved) {
        if (record.isValid())
            serverRecords.append(record);
    }
    QList<TotpRecord> result;
    if (mergeDevicesRecords) {
        auto mergeTask = mergeLocalRecordsToRemote(serverRecords);
        std::optional<QList<TotpRecord>> merged = co_await std::move(mergeTask);
        if (!merged) {
            // The vault was unlocked or locked meanwhile: the sync after the hand-over merges.
            _state.syncAfterHandOver = true;
            _state.isOffline = false;
            co_return;
        }
        result = std::move(*merged);
    } else {
        result = serverRecords;
        _state.syncMessage =
            AppLocalizations::inSessionLanguage(_state.isZh()).loadedNewAccountCloudData(int(serverRecords.size()));
    }

    QList<TotpRecord> kept;
    for (const TotpRecord& record : std::as_const(result)) {
        if (record.isValid())
            kept.append(record);
    }
    // What the list held, not what the merge uploaded since: another device's change may lie
    // in between, and the next sync must still read it.
    const std::optional<qint64> storeVersion = readVersionOf(*resolved, serverVersion);

    // Records that did not open are stored exactly as they came, and counted.
    QList<TotpRecord> stored = kept;
    for (const TotpRecord& record : *resolved) {
        if (!record.isValid() && hasEncryptedEnvelopes({record}))
            stored.append(record);
    }
    if (mergeDevicesRecords) {
        // The same store step as a full sync: what the server refused in the merge stays a
        // local change for the next push instead of a clean row the server never got.
        auto store = storeMergedRecords(stored, storeVersion, std::move(rowsBefore));
        if (!co_await std::move(store)) {
            _state.syncAfterHandOver = true;
            _state.isOffline = false;
            co_return;
        }
    } else {
        VaultReplaceOptions accounts;
        accounts.syncVersion = storeVersion;
        accounts.owner = user.id;
        // The device's own records stay the device's, apart from the account (kept as another
        // account's are). The account's own changes its vault has not taken stay too: they win
        // over the vault's copy until sent, as at any sync.
        QSet<qint64> listedIds;
        QSet<QString> listedSecrets;
        for (const TotpRecord& record : std::as_const(stored)) {
            listedIds.insert(record.id());
            if (record.isValid())
                listedSecrets.insert(TotpMergeEngine::normalizeSecret(record.secret()));
        }
        const QList<std::pair<TotpRecord, VaultPendingOp>> unsent = co_await _coordinator.unsentRecordsOf(user.id);
        for (const auto& [record, op] : unsent) {
            const auto there = std::find_if(stored.begin(), stored.end(),
                                            [&](const TotpRecord& r) { return r.id() == record.id(); });
            const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
            if (there != stored.end()) {
                *there = record;
            } else if (secret.isEmpty() || !listedSecrets.contains(secret)) {
                stored.append(record);
                listedSecrets.insert(secret);
            } else {
                continue;
            }
            accounts.pendingOps.insert(record.id(), op);
        }
        // The account's own deletions waiting here are its changes too: kept to be sent, not
        // undone by the list.
        for (const qint64 id : waitingDeletionsOf(_coordinator.rows(), user.id)) {
            if (listedIds.contains(id))
                accounts.pendingOps.insert(id, VaultPendingOp::remove);
        }
        auto replace = _coordinator.replaceAllPlaintextInStore(stored, _state.vaultEncrypted(), std::move(accounts));
        co_await std::move(replace);
    }

    co_await _localVaultRepository.saveSyncedServerIds(serverIdsOf(kept));
    _state.isOffline = false;
    // Rows kept sealed under another account's key are said, not passed over in silence.
    if (!_state.isVaultLocked)
        _vault.reportUnopenedRecords(false);
}

// ---- Opening the server's list ----

std::optional<qint64> SessionServerSync::readVersionOf(const QList<TotpRecord>& listed,
                                                       std::optional<qint64> checkedBefore)
{
    qint64 newest = checkedBefore.value_or(0);
    for (const TotpRecord& record : listed) {
        const qint64 own = record.syncVersion() >= 1 ? record.syncVersion() : record.vaultUpdatedAt().value_or(0);
        newest = std::max(newest, own);
    }
    if (newest < 1)
        return std::nullopt;
    return newest;
}

bool SessionServerSync::hasEncryptedEnvelopes(const QList<TotpRecord>& records)
{
    return std::any_of(records.cbegin(), records.cend(), [](const TotpRecord& record) {
        return record.encryptedPayload() && !record.encryptedPayload()->trimmed().isEmpty();
    });
}

QCoro::Task<std::optional<QList<TotpRecord>>> SessionServerSync::resolveRemoteRecords(AuthUser me,
                                                                                      QList<TotpRecord> remote)
{
    const bool sealed = hasEncryptedEnvelopes(remote);
    if (!me.isVaultEncrypted && !sealed) {
        _state.isVaultLocked = false;
        co_return remote;
    }
    if (!me.isVaultEncrypted) {
        const AuthUser marked = me.copyWith(true);
        _state.user = marked;
        co_await _localVaultRepository.saveUser(marked);
    }
    co_return co_await decryptRemoteRecordsOrLock(std::move(remote));
}

QCoro::Task<std::optional<QList<TotpRecord>>> SessionServerSync::decryptRemoteRecordsOrLock(QList<TotpRecord> remote)
{
    VaultKeyManager& keys = _keyManager;
    if (!keys.isUnlocked())
        co_await openWithTheDevicesCopy();
    if (!keys.isUnlocked()) {
        _state.isVaultLocked = true;
        co_return std::nullopt;
    }
    auto [failed, records] = keys.decryptRecordsWithStatus(remote);
    if (failed > 0) {
        // Given up only when the server no longer knows the key; otherwise the records that
        // do not open stay sealed as they came and are stored so.
        co_await _vault.proveHeldKey(true);
        if (!keys.isUnlocked()) {
            _state.isVaultLocked = true;
            co_return std::nullopt;
        }
    }
    _state.isVaultLocked = false;
    co_return std::move(records);
}

QCoro::Task<bool> SessionServerSync::openWithTheDevicesCopy()
{
    // Not while a lock the user asked for holds: only the user's unlock undoes it.
    if (_keyManager.isLockedByUser())
        co_return false;
    const bool restored = co_await _keyManager.restoreMasterKeyFromDevice();
    if (!restored)
        co_return false;
    // The rows are read before the vault is said to be open: an open vault never shows empty.
    const bool loaded = co_await _coordinator.loadFromLocalStore(true);
    if (!loaded) {
        co_await _vault.invalidateStaleKey();
        co_return false;
    }
    // The records in memory are the stored rows now; a merge reads them as they are.
    _mergeEpoch = _coordinator.memoryEpoch();
    _state.isVaultLocked = false;
    _notifier.notifyListeners();
    co_return true;
}

// ---- Event stream ----

void SessionServerSync::startDetached(std::function<QCoro::Task<void>()> handler)
{
    ++_state.eventHandlersRunning;
    [](SessionState& state, SessionHandOver& handOver, std::function<QCoro::Task<void>()> run) -> QCoro::Task<void> {
        try {
            co_await run();
            // What the server's answers to the event's requests left owed its seal.
            co_await handOver.sealAfterAnswers();
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] event handling failed:" << e.what();
        } catch (...) {
        }
        --state.eventHandlersRunning;
    }(_state, _handOver, std::move(handler));
}

QCoro::Task<void> SessionServerSync::startRealtimeIfNeeded()
{
    const std::optional<QString>& token = _apiClient->authToken();
    if (!_state.user || !token || token->isEmpty())
        co_return;
    if (_realtimeStarted) {
        _realtime.ensureConnected(_apiClient);
        co_return;
    }
    _realtimeStarted = true;
    // The listeners start their handlers without waiting; handlers of consecutive events may
    // overlap.
    _vaultSubscription = QObject::connect(&_realtime, &UnifiedRealtimeClient::vaultChanged, &_owner,
                                          [this](const UnifiedVaultChangedEvent& event) {
                                              startDetached([this, event] { return handleRealtimeVaultEvent(event); });
                                          });
    _readySubscription = QObject::connect(&_realtime, &UnifiedRealtimeClient::readyReceived, &_owner,
                                          [this](const UnifiedReadyEvent& event) {
                                              startDetached([this, event] { return handleRealtimeReadyEvent(event); });
                                          });
    // The server refused the stream's sign-in (the account was deleted elsewhere, the session
    // revoked): signed out now, as a refused sync request does, not at the next sync.
    _refusedSubscription = QObject::connect(&_realtime, &UnifiedRealtimeClient::refused, &_owner, [this](int) {
        startDetached([this] { return handleRealtimeRefused(); });
    });
    _realtime.retain(_apiClient);
}

void SessionServerSync::stopRealtime()
{
    if (!_realtimeStarted)
        return;
    _realtimeStarted = false;
    QObject::disconnect(_vaultSubscription);
    QObject::disconnect(_readySubscription);
    QObject::disconnect(_refusedSubscription);
    _vaultSubscription = {};
    _readySubscription = {};
    _refusedSubscription = {};
    _realtime.release();
}

QCoro::Task<void> SessionServerSync::handleRealtimeRefused()
{
    if (!_state.user)
        co_return;
    co_await signOutLocally();
    _state.isOffline = true;
    _notifier.notifyListeners();
}

QCoro::Task<void> SessionServerSync::handleRealtimeReadyEvent(UnifiedReadyEvent event)
{
    if (!_state.user)
        co_return;
    // The stream took the account's session: the server answered for it.
    _handOver.answerHeard(std::nullopt);
    if (!_state.user || _state.isSyncing)
        co_return;
    const qint64 since = co_await readSince();
    if (event.vaultUpdatedAt <= since && _coordinator.pendingSyncCount() == 0)
        co_return;
    co_await syncWithServer();
}

QCoro::Task<void> SessionServerSync::handleRealtimeVaultEvent(UnifiedVaultChangedEvent event)
{
    if (!_state.user)
        co_return;
    if (event.op == QLatin1String("vault_rekeyed"))
        _state.vaultParamsUnconfirmed = true;
    const bool wasLocked = _state.isVaultLocked;
    const int unopenedBefore = _coordinator.unopenedCount();
    auto apply = _coordinator.handleRealtimeVaultEvent(
        event, _state.vaultEncrypted(), wasLocked, [this] { return refreshSecurityAndUserFromServer(); },
        [this] { return runIncrementalSyncFromCoordinator(); });
    const VaultSyncOutcome outcome = co_await std::move(apply);

    if (wasLocked)
        // Whatever the change was, a vault whose key is not held is never shown open.
        _state.isVaultLocked = outcome.locked || !_keyManager.isUnlocked();
    else if (!outcome.locked)
        _state.isVaultLocked = false;
    else
        co_await _vault.invalidateStaleKey(); // the vault was open and the held key is stale
    if (!_state.isVaultLocked && _coordinator.unopenedCount() > unopenedBefore) {
        co_await _vault.proveHeldKey(true);
        _vault.reportUnopenedRecords(false);
    }
    if (outcome.user) {
        _state.user = *outcome.user;
        co_await _localVaultRepository.saveUser(*outcome.user);
    }
    _state.isOffline = outcome.wentOffline;
    if (outcome.changed)
        _records.scheduleNativePasskeySync();
    _notifier.notifyListeners();
}

QCoro::Task<VaultSyncOutcome> SessionServerSync::runIncrementalSyncFromCoordinator()
{
    co_await syncWithServer(true, false);
    VaultSyncOutcome outcome;
    outcome.locked = _state.isVaultLocked;
    outcome.changed = !_state.isOffline;
    outcome.wentOffline = _state.isOffline;
    outcome.user = _state.user;
    outcome.syncMessage = _state.syncMessage;
    co_return outcome;
}

QCoro::Task<std::optional<AuthUser>> SessionServerSync::refreshSecurityAndUserFromServer()
{
    const std::optional<AuthUser> me = co_await _authRepository.getCurrentUser();
    if (me) {
        _state.user = *me;
        co_await _localVaultRepository.saveUser(*me);
    }
    // The vault's parameters are read again after a re-key; a held key they disprove goes.
    if (_state.vaultParamsUnconfirmed)
        co_await _vault.proveHeldKey(true);
    if (me)
        co_return me;
    std::optional<AuthUser> known = _state.user;
    co_return known;
}
