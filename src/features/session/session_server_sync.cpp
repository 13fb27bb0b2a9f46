#include "features/session/session_server_sync.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/vault/vault_key_manager.h"

#include <QDebug>
#include <algorithm>

namespace {

bool isServerId(qint64 id)
{
    return TotpMergeEngine::isServerId(id);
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

SessionServerSync::SessionServerSync(SessionController& session)
    : _session(session)
{
}

// ---- Entry points ----

QCoro::Task<void> SessionServerSync::refreshRecords()
{
    auto task = _session.runBusy([this]() -> QCoro::Task<void> {
        _session._errorMessage.reset();
        co_await _session._syncWithServer(true, true);
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionServerSync::syncOnResume()
{
    // Passkeys the system used while the app was away, on every return; not waited for.
    startDetached([this] { return _session.drainNativePasskeyEvents(); });
    if (!_session._user || _session._isSyncing || _session._isBusy)
        co_return;
    co_await _session._startRealtimeIfNeeded();
    const QDateTime now = _session.now();
    if (_session._lastResumeSyncAt && _session._lastResumeSyncAt->msecsTo(now) < resumeSyncIntervalMs)
        co_return;
    _session._lastResumeSyncAt = now;
    co_await _session._syncWithServer();
}

// ---- The sync ----

QCoro::Task<void> SessionServerSync::syncWithServer(bool force, bool isManual)
{
    if (_session._isSyncing) {
        _syncAgain = true;
        co_return;
    }
    if (_session._isHandingOver) {
        _session._syncAfterHandOver = true;
        co_return;
    }
    if (!_session._user) {
        _session._isOffline = true;
        co_return;
    }
    _session._isSyncing = true;
    _session.notifyListeners();

    std::exception_ptr failure;
    try {
        co_await runSync(force, isManual);
    } catch (...) {
        failure = std::current_exception();
    }

    std::exception_ptr handlerFailure;
    if (failure) {
        bool unauthorized = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            unauthorized = e.statusCode() == 401;
            if (!unauthorized)
                _session._errorMessage.reset();
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] sync failed:" << e.what();
        } catch (...) {
        }
        try {
            if (unauthorized)
                co_await signOutLocally();
            _session._isOffline = true;
        } catch (...) {
            handlerFailure = std::current_exception();
        }
    }

    _session._isSyncing = false;
    if (!_session._isVaultLocked)
        _session._reportUnopenedRecords(false);
    _session._scheduleNativePasskeySync();
    _session.notifyListeners();
    if (handlerFailure)
        std::rethrow_exception(handlerFailure);
    if (std::exchange(_syncAgain, false) && _session._user)
        co_await syncWithServer(true, false);
}

QCoro::Task<void> SessionServerSync::signOutLocally()
{
    // This device only: no server call; the records, rows and cursor stay.
    _session._stopRealtime();
    _session._user.reset();
    co_await _session._localVaultRepository->clearUser();
    co_await _session._apiClient->clearSession();
}

QCoro::Task<qint64> SessionServerSync::readSince()
{
    const qint64 cursor = co_await _session._rowStore->readSyncCursor();
    const qint64 lastVersion = (co_await _session._localVaultRepository->readLastVaultUpdatedAt()).value_or(0);
    co_return std::max(cursor, lastVersion);
}

QCoro::Task<void> SessionServerSync::runSync(bool force, bool isManual)
{
    SessionController& s = _session;
    VaultSyncCoordinator& coordinator = *s._syncCoordinator;

    co_await s._startRealtimeIfNeeded();
    bool pending = coordinator.pendingSyncCount() > 0;
    if (!pending)
        pending = co_await s._localVaultRepository->hasPendingLocalChanges();
    const qint64 cursor = co_await s._rowStore->readSyncCursor();
    const qint64 lastVersion = (co_await s._localVaultRepository->readLastVaultUpdatedAt()).value_or(0);
    const qint64 since = std::max(cursor, lastVersion);

    // Quick check: an automatic sync of a device that holds records, knows a vault version
    // and has nothing pending stops here when the server has nothing new.
    QSet<qint64> deleted;
    bool checkDone = false;
    if (!force && !pending && coordinator.recordCount() > 0 && since >= 1) {
        std::optional<VaultSyncCheckResult> check;
        try {
            check = co_await s._totpRepository->checkSync(since);
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] sync check failed:" << e.what();
        }
        if (check) {
            checkDone = true;
            deleted = QSet<qint64>(check->deletedIds.cbegin(), check->deletedIds.cend());
            if (!check->hasUpdates) {
                bool stored = true;
                try {
                    if (cursor == 0 && check->vaultUpdatedAt > 0) {
                        co_await s._rowStore->saveSyncCursor(check->vaultUpdatedAt);
                        co_await s._localVaultRepository->saveLastVaultUpdatedAt(check->vaultUpdatedAt);
                    }
                } catch (const std::exception& e) {
                    qDebug() << "[SessionServerSync] storing the vault version failed:" << e.what();
                    stored = false;
                }
                if (stored) {
                    s._isOffline = false;
                    s._errorMessage.reset();
                    s._syncMessage = isManual ? std::optional<QString>(upToDateText()) : std::nullopt;
                    co_return;
                }
            }
        }
    }

    const std::optional<AuthUser> fetched = co_await s._authRepository->getCurrentUser();
    if (!fetched) {
        if (s._user)
            s._isOffline = true;
        co_return;
    }
    AuthUser me = *fetched;
    s._user = me;
    co_await s._localVaultRepository->saveUser(me);

    // After the vault was re-keyed elsewhere, nothing goes up under the held key until the
    // server's parameters have proven it.
    if (s._vaultParamsUnconfirmed)
        co_await s._proveHeldVaultKey(true);
    if ((coordinator.pendingSyncCount() > 0 || pending) && !s._vaultParamsUnconfirmed)
        co_await coordinator.pushDirtyRows(me.isVaultEncrypted);

    // A device with local records and no cursor always merges with the full list.
    if (cursor != 0 || coordinator.recordCount() == 0 || s._isVaultLocked) {
        std::optional<VaultChangesResult> changes;
        std::exception_ptr changesFailure;
        try {
            auto request = s._totpRepository->getChanges(cursor > 0 ? std::optional<qint64>(cursor) : std::nullopt);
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
                s._user = me;
                co_await s._localVaultRepository->saveUser(me);
            }
            const bool wasLocked = s._isVaultLocked;
            const VaultDeltaApplyResult outcome = co_await coordinator.applyChangesResult(*changes, encrypted);
            // Records that the held key does not open: the key is given up only when the
            // server no longer knows it (the vault was re-keyed); otherwise they are kept.
            if (!outcome.locked && outcome.unopenedCount > 0) {
                co_await s._proveHeldVaultKey(true);
                if (!s._keyManager.isUnlocked()) {
                    s._isOffline = false;
                    co_return;
                }
            }
            if (outcome.locked) {
                if (wasLocked && !s._keyManager.isUnlocked())
                    s._isVaultLocked = true;
                else
                    co_await s._invalidateStaleVaultKey();
                s._isOffline = false;
                co_return;
            }
            s._isVaultLocked = false;
            s._syncMessage = VaultSyncCoordinator::formatDeltaMessage(outcome.addedCount + outcome.updatedCount,
                                                                      isManual);
            s._isOffline = false;
            s._errorMessage.reset();
            co_return;
        }
    }

    co_await runFullSync(me, isManual, checkDone, std::move(deleted));
}

QCoro::Task<void> SessionServerSync::runFullSync(const AuthUser& me, bool isManual, bool checkDone,
                                                 QSet<qint64> deleted)
{
    SessionController& s = _session;

    if (!checkDone) {
        try {
            const VaultSyncCheckResult check = co_await s._totpRepository->checkSync();
            deleted = QSet<qint64>(check.deletedIds.cbegin(), check.deletedIds.cend());
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] sync check failed:" << e.what();
        }
    }

    // Local changes made from here on, while the server is asked, must survive the replace.
    RowSnapshot before = co_await rowsSnapshot();

    QList<TotpRecord> listed = co_await s._totpRepository->listRecords();
    const std::optional<QList<TotpRecord>> remote = co_await s._resolveRemoteRecords(me, std::move(listed));
    if (!remote) {
        // Locked, or the key is stale: nothing in the store changes.
        s._isOffline = false;
        co_return;
    }

    QList<TotpRecord> valid;
    // Records that did not open are stored exactly as they came; records of an encrypted
    // vault without any payload hold nothing to store and are counted, with the cursor left
    // where the next sync reads them again.
    QList<TotpRecord> unopened;
    QList<qint64> empty;
    const bool encryptedVault = s.vaultEncrypted();
    for (const TotpRecord& record : *remote) {
        if (record.isValid())
            valid.append(record);
        else if (hasEncryptedEnvelopes({record}))
            unopened.append(record);
        else if (encryptedVault)
            empty.append(record.id());
    }
    const QList<TotpRecord> merged = co_await s._mergeLocalRecordsToRemote(std::move(valid), isManual, deleted);
    QList<TotpRecord> kept;
    for (const TotpRecord& record : merged) {
        if (record.isValid())
            kept.append(record);
    }

    std::optional<qint64> version;
    for (const TotpRecord& record : kept) {
        const qint64 own = record.syncVersion() >= 1 ? record.syncVersion() : record.vaultUpdatedAt().value_or(0);
        if (own > 0 && (!version || own > *version))
            version = own;
    }
    if (!version && empty.isEmpty()) {
        try {
            const VaultSyncCheckResult check = co_await s._totpRepository->checkSync();
            version = check.vaultUpdatedAt;
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] sync check failed:" << e.what();
        }
    }
    if (!empty.isEmpty())
        version.reset();

    co_await storeMergedRecords(kept + unopened, version, std::move(before));
    s._syncCoordinator->markUnopened(empty);
    s._isOffline = false;
    s._errorMessage.reset();
}

QCoro::Task<SessionServerSync::RowSnapshot> SessionServerSync::rowsSnapshot()
{
    RowSnapshot snapshot;
    const QList<EncryptedVaultRow> rows = co_await _session._rowStore->getAllRows();
    for (const EncryptedVaultRow& row : rows)
        snapshot.insert(row.id, row.mark());
    co_return snapshot;
}

QCoro::Task<void> SessionServerSync::storeMergedRecords(QList<TotpRecord> kept, std::optional<qint64> syncVersion,
                                                        RowSnapshot before)
{
    SessionController& s = _session;
    VaultSyncCoordinator& coordinator = *s._syncCoordinator;
    const bool encrypted = s.vaultEncrypted();

    // Rows written while the server was asked (a save, a delete, an applied event) hold what
    // the merge never saw; what they say now wins over the merged list.
    const QList<EncryptedVaultRow> rowsNow = co_await s._rowStore->getAllRows();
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
    for (const TotpRecord& record : coordinator.decryptedRecords())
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

    auto replace = coordinator.replaceAllPlaintextInStore(clean, encrypted, true, syncVersion);
    co_await std::move(replace);
    co_await s._localVaultRepository->setPendingLocalChanges(false);

    for (const TotpRecord& record : std::as_const(unconfirmed)) {
        if (lateIds.contains(record.id()) || removed.contains(record.id()))
            continue;
        auto save = coordinator.saveLocalAndPush(record, false, encrypted);
        co_await std::move(save);
    }
    for (const EncryptedVaultRow& row : std::as_const(late)) {
        if (!row.dirty)
            continue;
        if (row.pendingOp && *row.pendingOp == VaultPendingOp::remove) {
            // Removes the row again and keeps a server id for the next push to delete.
            co_await coordinator.deleteLocalAndPush(row.id, false, encrypted);
        } else if (createdByMerge.contains(row.id)) {
            // Saved before the merge read the records: the merge created it on the server,
            // and the server's record is among the kept ones. Keeping the temporary row too
            // would make a second copy.
            continue;
        } else if (current.contains(row.id)) {
            auto save = coordinator.saveLocalAndPush(current.value(row.id), false, encrypted);
            co_await std::move(save);
        } else {
            sealedLate.append(row);
            co_await s._localVaultRepository->setPendingLocalChanges(true);
        }
    }
    if (!sealedLate.isEmpty())
        co_await s._rowStore->putRows(sealedLate);
}

// ---- Merge ----

QCoro::Task<QList<TotpRecord>> SessionServerSync::mergeLocalRecordsToRemote(QList<TotpRecord> remote, bool isManual,
                                                                            QSet<qint64> remoteDeletedIds)
{
    SessionController& s = _session;
    VaultSyncCoordinator& coordinator = *s._syncCoordinator;
    LocalVaultRepository& bookkeeping = *s._localVaultRepository;
    _refusedCreates.clear();
    _refusedUpdates.clear();
    _createdByMerge.clear();

    const QList<TotpRecord> local = coordinator.decryptedRecords();
    const QList<qint64> pendingDeletedList = co_await bookkeeping.readPendingDeletedIds();
    const QSet<qint64> pendingDeleted(pendingDeletedList.cbegin(), pendingDeletedList.cend());
    const QSet<qint64> synced = serverIdSet(co_await bookkeeping.readSyncedServerIds());

    if (local.isEmpty() && pendingDeleted.isEmpty()) {
        // Nothing of this device's own: take the server's records.
        if (!remote.isEmpty()) {
            s._syncMessage = AppLocalizations::inSessionLanguage().syncedCloudData(int(remote.size()));
        } else {
            s._syncMessage = isManual ? std::optional<QString>(upToDateText()) : std::nullopt;
        }
        co_await bookkeeping.saveSyncedServerIds(serverIdsOf(remote));
        co_return remote;
    }

    const TotpMergePlan plan = TotpMergeEngine::evaluateMerge(local, pendingDeleted, synced, remoteDeletedIds, remote);

    bool deleteFailed = false;
    for (qint64 id : plan.remoteIdsToDelete) {
        try {
            co_await s._totpRepository->deleteRecord(id);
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
        auto push = s._pushCreateBatchOrFallback(
            plan.toCreate,
            [merged, created](const TotpRecord& localRecord, const TotpRecord& keptRecord) {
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

    const bool encrypted = s.vaultEncrypted();
    for (const TotpRecord& record : plan.toUpdate) {
        const std::optional<TotpRecord> upload = coordinator.encodeForRemote(record, encrypted);
        if (!upload)
            continue;
        bool refused = false;
        try {
            co_await s._totpRepository->updateRecord(*upload);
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
        s._syncMessage = AppLocalizations::inSessionLanguage().firstSyncBackedUp(int(plan.toCreate.size()));
    } else if (!plan.toCreate.isEmpty() || !plan.toUpdate.isEmpty()) {
        s._syncMessage = AppLocalizations::inSessionLanguage().twoWaySyncComplete(int(merged->size()));
    } else if (fresh + newer >= 1) {
        s._syncMessage = AppLocalizations::inSessionLanguage().syncUpdatedCount(fresh + newer);
    } else {
        s._syncMessage = isManual ? std::optional<QString>(upToDateText()) : std::nullopt;
    }

    co_await bookkeeping.saveSyncedServerIds(serverIdsOf(*merged));
    co_return *merged;
}

// ---- Opening the server's list ----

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
        _session._isVaultLocked = false;
        co_return remote;
    }
    if (!me.isVaultEncrypted) {
        const AuthUser marked = me.copyWith(true);
        _session._user = marked;
        co_await _session._localVaultRepository->saveUser(marked);
    }
    co_return co_await decryptRemoteRecordsOrLock(std::move(remote));
}

QCoro::Task<std::optional<QList<TotpRecord>>> SessionServerSync::decryptRemoteRecordsOrLock(QList<TotpRecord> remote)
{
    VaultKeyManager& keys = _session._keyManager;
    if (!keys.isUnlocked())
        co_await keys.restoreMasterKeyFromDevice();
    if (!keys.isUnlocked()) {
        _session._isVaultLocked = true;
        co_return std::nullopt;
    }
    auto [failed, records] = keys.decryptRecordsWithStatus(remote);
    if (failed > 0) {
        // Given up only when the server no longer knows the key; otherwise the records that
        // do not open stay sealed as they came and are stored so.
        co_await _session._proveHeldVaultKey(true);
        if (!keys.isUnlocked()) {
            _session._isVaultLocked = true;
            co_return std::nullopt;
        }
    }
    _session._isVaultLocked = false;
    co_return std::move(records);
}

// ---- Event stream ----

void SessionServerSync::startDetached(std::function<QCoro::Task<void>()> handler)
{
    ++_session._eventHandlersRunning;
    [](SessionController& session, std::function<QCoro::Task<void>()> run) -> QCoro::Task<void> {
        try {
            co_await run();
        } catch (const std::exception& e) {
            qDebug() << "[SessionServerSync] event handling failed:" << e.what();
        } catch (...) {
        }
        --session._eventHandlersRunning;
    }(_session, std::move(handler));
}

QCoro::Task<void> SessionServerSync::startRealtimeIfNeeded()
{
    SessionController& s = _session;
    const std::optional<QString>& token = s._apiClient->authToken();
    if (!s._user || !token || token->isEmpty())
        co_return;
    if (s._realtimeStarted) {
        s._realtime.ensureConnected(s._apiClient);
        co_return;
    }
    s._realtimeStarted = true;
    // The listeners start their handlers without waiting; handlers of consecutive events may
    // overlap.
    s._vaultSubscription = QObject::connect(&s._realtime, &UnifiedRealtimeClient::vaultChanged, &s,
                                            [this](const UnifiedVaultChangedEvent& event) {
                                                startDetached([this, event] { return handleRealtimeVaultEvent(event); });
                                            });
    s._readySubscription = QObject::connect(&s._realtime, &UnifiedRealtimeClient::readyReceived, &s,
                                            [this](const UnifiedReadyEvent& event) {
                                                startDetached([this, event] { return handleRealtimeReadyEvent(event); });
                                            });
    s._realtime.retain(s._apiClient);
}

void SessionServerSync::stopRealtime()
{
    SessionController& s = _session;
    if (!s._realtimeStarted)
        return;
    s._realtimeStarted = false;
    QObject::disconnect(s._vaultSubscription);
    QObject::disconnect(s._readySubscription);
    s._vaultSubscription = {};
    s._readySubscription = {};
    s._realtime.release();
}

QCoro::Task<void> SessionServerSync::handleRealtimeReadyEvent(UnifiedReadyEvent event)
{
    if (!_session._user || _session._isSyncing)
        co_return;
    const qint64 since = co_await readSince();
    if (event.vaultUpdatedAt <= since && _session._syncCoordinator->pendingSyncCount() == 0)
        co_return;
    co_await _session._syncWithServer();
}

QCoro::Task<void> SessionServerSync::handleRealtimeVaultEvent(UnifiedVaultChangedEvent event)
{
    SessionController& s = _session;
    if (!s._user)
        co_return;
    if (event.op == QLatin1String("vault_rekeyed"))
        s._vaultParamsUnconfirmed = true;
    const bool wasLocked = s._isVaultLocked;
    const int unopenedBefore = s._syncCoordinator->unopenedCount();
    auto apply = s._syncCoordinator->handleRealtimeVaultEvent(
        event, s.vaultEncrypted(), wasLocked, [this] { return _session._refreshSecurityAndUserFromServer(); },
        [this] { return runIncrementalSyncFromCoordinator(); });
    const VaultSyncOutcome outcome = co_await std::move(apply);

    if (wasLocked || !outcome.locked)
        s._isVaultLocked = outcome.locked;
    else
        co_await s._invalidateStaleVaultKey(); // the vault was open and the held key is stale
    if (!s._isVaultLocked && s._syncCoordinator->unopenedCount() > unopenedBefore) {
        co_await s._proveHeldVaultKey(true);
        s._reportUnopenedRecords(false);
    }
    if (outcome.user) {
        s._user = *outcome.user;
        co_await s._localVaultRepository->saveUser(*outcome.user);
    }
    s._isOffline = outcome.wentOffline;
    if (outcome.changed)
        s._scheduleNativePasskeySync();
    s.notifyListeners();
}

QCoro::Task<VaultSyncOutcome> SessionServerSync::runIncrementalSyncFromCoordinator()
{
    co_await _session._syncWithServer(true, false);
    VaultSyncOutcome outcome;
    outcome.locked = _session._isVaultLocked;
    outcome.changed = !_session._isOffline;
    outcome.wentOffline = _session._isOffline;
    outcome.user = _session._user;
    outcome.syncMessage = _session._syncMessage;
    co_return outcome;
}

QCoro::Task<std::optional<AuthUser>> SessionServerSync::refreshSecurityAndUserFromServer()
{
    const std::optional<AuthUser> me = co_await _session._authRepository->getCurrentUser();
    if (me) {
        _session._user = *me;
        co_await _session._localVaultRepository->saveUser(*me);
    }
    // The vault's parameters are read again after a re-key; a held key they disprove goes.
    if (_session._vaultParamsUnconfirmed)
        co_await _session._proveHeldVaultKey(true);
    if (me)
        co_return me;
    std::optional<AuthUser> known = _session._user;
    co_return known;
}
