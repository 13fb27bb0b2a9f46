#include "features/session/session_record_operations.h"

#include "core/api/api_exception.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_locked_exception.h"
#include "core/utils/time_slice.h"
#include "features/session/session_notifier.h"
#include "features/session/session_state.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

qint64 currentMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

SessionRecordOperations::SessionRecordOperations(SessionState& state, Collaborators with)
    : _state(state), _notifier(with.notifier), _now(std::move(with.now)), _coordinator(with.coordinator),
      _rowStore(with.rowStore), _totpRepository(with.totpRepository), _keyManager(with.keyManager),
      _rescue(with.rescue), _passkeyBridge(with.passkeyBridge)
{
}

bool SessionRecordOperations::signedIn() const
{
    return _state.user.has_value();
}

bool SessionRecordOperations::uploadsSaves() const
{
    return signedIn() && !_state.vaultParamsUnconfirmed;
}

void SessionRecordOperations::noteServerStep(bool wentOffline)
{
    // Read after the write: the user may have been signed out while it waited on the server.
    _state.isOffline = !signedIn() || wentOffline;
}

qint64 SessionRecordOperations::temporaryId(qint64 nowMicros, int position, QSet<qint64>& taken)
{
    // Two imports within a few microseconds would otherwise hand out the same ids, and a
    // second row under an id overwrites the first.
    qint64 id = nowMicros + position;
    while (taken.contains(id))
        ++id;
    taken.insert(id);
    return id;
}

QCoro::Task<void> SessionRecordOperations::saveRecord(TotpRecord record)
{
    auto task = storeRecord(std::move(record));
    co_await std::move(task);
}

QCoro::Task<TotpRecord> SessionRecordOperations::storeRecord(TotpRecord record)
{
    qint64 keptId = 0;
    auto task = _notifier.runBusy([this, record, &keptId]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        auto save = _coordinator.saveLocalAndPush(record, uploadsSaves(), _state.vaultEncrypted());
        const VaultSaveOutcome outcome = co_await std::move(save);
        keptId = outcome.id;
        noteServerStep(outcome.wentOffline);
        scheduleNativePasskeySync();
        _notifier.notifyListeners();
    });
    co_await std::move(task);
    if (std::optional<TotpRecord> kept = _coordinator.decryptedRecord(keptId))
        co_return std::move(*kept);
    TotpRecordChanges changes;
    changes.id = keptId;
    co_return record.copyWith(changes);
}

QCoro::Task<void> SessionRecordOperations::deleteRecord(qint64 id)
{
    auto task = _notifier.runBusy([this, id]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        auto remove = _coordinator.deleteLocalAndPush(id, signedIn(), _state.vaultEncrypted());
        const VaultDeleteOutcome outcome = co_await std::move(remove);
        noteServerStep(outcome.wentOffline);
        scheduleNativePasskeySync();
        _notifier.notifyListeners();
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionRecordOperations::saveChangedCopy(
    qint64 id, std::function<void(const TotpRecord&, TotpRecordChanges&)> change)
{
    const std::optional<TotpRecord> found = _coordinator.decryptedRecord(id);
    if (!found)
        co_return;
    TotpRecordChanges changes;
    change(*found, changes);
    changes.updatedAt = _now();
    auto task = saveRecord(found->copyWith(changes));
    co_await std::move(task);
}

QCoro::Task<void> SessionRecordOperations::toggleFavoriteRecord(qint64 id)
{
    auto task = saveChangedCopy(id, [](const TotpRecord& record, TotpRecordChanges& changes) {
        changes.isFavorite = !record.isFavorite();
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionRecordOperations::archiveRecord(qint64 id)
{
    auto task = saveChangedCopy(id, [](const TotpRecord&, TotpRecordChanges& changes) { changes.isArchived = true; });
    co_await std::move(task);
}

QCoro::Task<void> SessionRecordOperations::unarchiveRecord(qint64 id)
{
    auto task = saveChangedCopy(id, [](const TotpRecord&, TotpRecordChanges& changes) { changes.isArchived = false; });
    co_await std::move(task);
}

QCoro::Task<void> SessionRecordOperations::renameFolder(QString oldName, QString newName)
{
    const QString from = oldName.trimmed();
    const QString to = newName.trimmed();
    if (from.isEmpty() || to.isEmpty() || from == to)
        co_return;

    auto task = _notifier.runBusy([this, from, to]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        const QDateTime now = _now();
        QList<TotpRecord> targets;
        for (const TotpRecord& record : _coordinator.decryptedRecords()) {
            if (record.folder() && record.folder()->trimmed() == from) {
                TotpRecordChanges changes;
                changes.folder = to;
                changes.updatedAt = now;
                targets.append(record.copyWith(changes));
            }
        }
        if (targets.isEmpty())
            co_return;

        const bool online = uploadsSaves();
        const bool encrypted = _state.vaultEncrypted();
        bool wentOffline = false;
        for (qsizetype start = 0; start < targets.size(); start += renameGroupSize) {
            // Tasks start running when made: the group's saves run side by side.
            std::vector<QCoro::Task<VaultSaveOutcome>> group;
            const qsizetype end = std::min<qsizetype>(start + renameGroupSize, targets.size());
            for (qsizetype i = start; i < end; ++i)
                group.push_back(_coordinator.saveLocalAndPush(targets.at(i), online, encrypted));
            std::exception_ptr failure;
            for (auto& save : group) {
                try {
                    const VaultSaveOutcome outcome = co_await std::move(save);
                    wentOffline = wentOffline || outcome.wentOffline;
                } catch (...) {
                    if (!failure)
                        failure = std::current_exception();
                }
            }
            if (failure)
                std::rethrow_exception(failure);
            _notifier.notifyListeners();
        }
        noteServerStep(wentOffline);
    });
    co_await std::move(task);
}

QCoro::Task<int> SessionRecordOperations::importBackupRecords(QList<TotpRecord> records, bool merge)
{
    auto count = std::make_shared<int>(0);
    std::exception_ptr failure;
    try {
        auto task = _notifier.runBusy([this, records, merge, count]() -> QCoro::Task<void> {
            auto import = importInBusyWrapper(records, merge, *count);
            co_await std::move(import);
        });
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return *count;
}

QCoro::Task<void> SessionRecordOperations::importInBusyWrapper(QList<TotpRecord> incoming, bool merge, int& count)
{
    _state.errorMessage.reset();
    const bool online = signedIn();
    const bool encrypted = _state.vaultEncrypted();

    // Nothing can be sealed without the master key; refuse before the replace mode clears
    // the stored vault.
    if (encrypted && !_keyManager.isUnlocked())
        throw VaultLockedException();

    // A restore that brings nothing usable leaves the vault as it is: an overwrite clears
    // the stored records only in the same change that writes the new ones.
    if (!merge && std::none_of(incoming.cbegin(), incoming.cend(), [](const TotpRecord& r) { return r.isValid(); })) {
        _notifier.notifyListeners();
        co_return;
    }

    // Every step over the records runs in short stretches: the screens keep painting and
    // taking input while a large import runs on their thread.
    TimeSlice slice;
    QList<TotpRecord> existing = merge ? _coordinator.decryptedRecords() : QList<TotpRecord>();
    // Existing records an incoming duplicate changed: they stay the same entry (same id).
    QSet<qint64> mergedIds;
    QList<TotpRecord> toAdd;
    // Indexes find the first duplicate without testing every pair (large imports into large
    // vaults); they follow every change made to the two lists.
    RecordDuplicateIndex existingIndex({});
    for (const TotpRecord& record : std::as_const(existing)) {
        existingIndex.append(record);
        if (slice.due())
            co_await slice.pause();
    }
    RecordDuplicateIndex addedIndex({});
    for (const TotpRecord& record : incoming) {
        if (slice.due())
            co_await slice.pause();
        if (!record.isValid())
            continue;
        if (merge) {
            if (const std::optional<qsizetype> at = existingIndex.firstDuplicateOf(record)) {
                TotpRecord& same = existing[*at];
                TotpRecordChanges keepId;
                keepId.id = same.id();
                const TotpRecord joined = TotpMergeEngine::mergeDuplicateRecords(same, record).copyWith(keepId);
                if (!mergedIds.contains(same.id()) && joined.toJson() != same.toJson())
                    mergedIds.insert(same.id());
                same = joined;
                existingIndex.replace(*at, joined);
                continue;
            }
        }
        if (const std::optional<qsizetype> at = addedIndex.firstDuplicateOf(record)) {
            toAdd[*at] = TotpMergeEngine::mergeDuplicateRecords(toAdd[*at], record);
            addedIndex.replace(*at, toAdd[*at]);
        } else {
            toAdd.append(record);
            addedIndex.append(record);
        }
    }
    // Let go of the indexes here, each in a stretch of its own: freeing one takes a while.
    if (slice.due())
        co_await slice.pause();
    existingIndex = RecordDuplicateIndex({});
    if (slice.due())
        co_await slice.pause();
    addedIndex = RecordDuplicateIndex({});
    if (slice.due())
        co_await slice.pause();

    QSet<qint64> taken;
    taken.reserve(existing.size() + toAdd.size());
    for (const TotpRecord& record : std::as_const(existing)) {
        taken.insert(record.id());
        if (slice.due())
            co_await slice.pause();
    }

    QList<TotpRecord> localOnly;
    if (!toAdd.isEmpty()) {
        if (!online) {
            const qint64 now = currentMicros();
            for (qsizetype i = 0; i < toAdd.size(); ++i) {
                if (slice.due())
                    co_await slice.pause();
                TotpRecordChanges changes;
                changes.id = temporaryId(now, int(i), taken);
                const TotpRecord local = toAdd.at(i).copyWith(changes);
                localOnly.append(local);
                existing.prepend(local);
                ++count;
            }
        } else {
            auto push = pushCreateBatchOrFallback(
                toAdd,
                [&existing, &taken, &count](const TotpRecord&, const TotpRecord& kept) {
                    taken.insert(kept.id());
                    existing.prepend(kept);
                    ++count;
                },
                [&existing, &taken, &count, &localOnly](int position, const TotpRecord& local) {
                    TotpRecordChanges changes;
                    changes.id = temporaryId(currentMicros(), position, taken);
                    const TotpRecord copy = local.copyWith(changes);
                    localOnly.append(copy);
                    existing.prepend(copy);
                    ++count;
                });
            co_await std::move(push);
        }
    }

    // One write: the old vault stays whole until the new one is stored (an overwrite is one
    // transaction). Records that stay only on this device, and existing records an import
    // changed, are written as local changes for the next push; in a merge, existing records
    // the import left alone keep their stored rows (and any change still pending there).
    VaultReplaceOptions write;
    write.clearExisting = !merge;
    write.keepUnopened = merge;
    for (const TotpRecord& record : std::as_const(localOnly)) {
        write.pendingOps.insert(record.id(), VaultPendingOp::create);
        if (slice.due())
            co_await slice.pause();
    }
    if (merge) {
        QSet<qint64> added;
        for (const TotpRecord& record : std::as_const(localOnly)) {
            added.insert(record.id());
            if (slice.due())
                co_await slice.pause();
        }
        const QList<TotpRecord> stored = _coordinator.decryptedRecords();
        for (const TotpRecord& record : stored) {
            if (!mergedIds.contains(record.id()) && !added.contains(record.id()))
                write.alreadyStored.insert(record.id());
            if (slice.due())
                co_await slice.pause();
        }
        // A changed record is a local change like any other; one still waiting to be
        // created on the server stays a create.
        for (const qint64 id : std::as_const(mergedIds)) {
            auto rowTask = _rowStore.getRow(id);
            const std::optional<EncryptedVaultRow> row = co_await std::move(rowTask);
            const bool pendingCreate = row && row->waits(VaultPendingOp::create);
            write.pendingOps.insert(id, pendingCreate ? VaultPendingOp::create : VaultPendingOp::update);
        }
    }
    auto replace = _coordinator.replaceAllPlaintextInStore(existing, encrypted, std::move(write));
    co_await std::move(replace);
    // The records of this import are let go here; the screens take the new ones in a stretch
    // of their own.
    existing.clear();
    if (slice.due())
        co_await slice.pause();

    if (toAdd.isEmpty()) {
        _notifier.notifyListeners();
        co_return;
    }
    // Records kept only here wait for a push: either nobody is signed in or the server did not
    // take them.
    if (!localOnly.isEmpty())
        noteServerStep(true);
    scheduleNativePasskeySync();
    // Each is a large step over every record: never in one stretch with the screens' redraw.
    co_await slice.pause();
    _notifier.notifyListeners();
}

QCoro::Task<void> SessionRecordOperations::pushCreateBatchOrFallback(QList<TotpRecord> records, BatchCreated onCreated,
                                                                     BatchFailed onFailed)
{
    if (records.isEmpty())
        co_return;

    if (records.size() > 1) {
        std::optional<QList<TotpRecord>> created;
        // Only a batch the server answered as not done is created again one by one: one left
        // unanswered (or timed out behind a gateway) may have been carried out, and its
        // records wait for the next sync, which finds their copies before sending any again.
        bool oneByOne = false;
        try {
            QList<TotpRecord> uploads;
            uploads.reserve(records.size());
            for (const TotpRecord& record : records) {
                std::optional<TotpRecord> upload = encodeForRemote(record);
                // No plaintext of an end-to-end encrypted vault is ever sent.
                if (!upload)
                    throw VaultLockedException();
                uploads.append(std::move(*upload));
            }
            auto batch = _totpRepository.createRecordsBatch(std::move(uploads));
            created = co_await std::move(batch);
        } catch (const ApiException& error) {
            const std::optional<int> status = error.statusCode();
            oneByOne = status && *status != 502 && *status != 504;
            qDebug() << "Batch creation failed:" << error.what();
        } catch (const std::exception& error) {
            qDebug() << "Batch creation failed:" << error.what();
        }
        if (created) {
            // The server created these: sending any of them again would make a duplicate, so
            // a failing callback is passed on rather than retried one by one. Records the
            // answer does not list were not created; they are reported as failed and stay
            // local for a later push.
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (i < created->size())
                    onCreated(records.at(i), restoreFromRemoteResponse(created->at(i), records.at(i)));
                else if (onFailed)
                    onFailed(int(i), records.at(i));
            }
            co_return;
        }
        if (!oneByOne) {
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (onFailed)
                    onFailed(int(i), records.at(i));
            }
            co_return;
        }
    }

    for (qsizetype i = 0; i < records.size(); ++i) {
        const TotpRecord& record = records.at(i);
        std::optional<TotpRecord> kept;
        try {
            std::optional<TotpRecord> upload = encodeForRemote(record);
            if (!upload)
                throw VaultLockedException();
            auto create = _totpRepository.createRecord(std::move(*upload));
            const TotpRecord answer = co_await std::move(create);
            kept = restoreFromRemoteResponse(answer, record);
        } catch (const std::exception& error) {
            qDebug() << "Creating a record on the server failed:" << error.what();
        }
        if (kept)
            onCreated(record, *kept);
        else if (onFailed)
            onFailed(int(i), record);
    }
}

std::optional<TotpRecord> SessionRecordOperations::encodeForRemote(const TotpRecord& record)
{
    return _coordinator.encodeForRemote(record, _state.vaultEncrypted());
}

TotpRecord SessionRecordOperations::restoreFromRemoteResponse(const TotpRecord& remote, const TotpRecord& local)
{
    return _coordinator.restoreFromRemoteResponse(remote, local, _state.vaultEncrypted());
}

QCoro::Task<bool> SessionRecordOperations::applyRescueRecords(QList<TotpRecord> records)
{
    // A copy that holds nothing usable replaces nothing.
    if (std::none_of(records.cbegin(), records.cend(), [](const TotpRecord& r) { return r.isValid(); }))
        co_return false;
    bool written = false;
    try {
        VaultReplaceOptions options;
        options.clearExisting = _coordinator.recordCount() == 0;
        // No server is known to hold what the copy brings back: each record is pending until
        // one does. Signed out, the records are the device's own (the next sign-in merges them
        // by secret, and "Load New Account Only" keeps them).
        const bool signedInNow = signedIn();
        if (!signedInNow)
            options.owner = OwnedVaultRowStore::deviceOwner;
        for (const TotpRecord& record : std::as_const(records)) {
            if (record.isValid())
                options.pendingOps.insert(record.id(), VaultPendingOp::create);
        }
        auto replace =
            _coordinator.replaceAllPlaintextInStore(std::move(records), _state.vaultEncrypted(), std::move(options));
        co_await std::move(replace);
        // Signed in, the next sync merges them with the account's whole list, paired by id and
        // then by secret: pushed as creates, a record the vault already holds would go up twice.
        if (signedInNow)
            co_await _rowStore.saveSyncCursor(0);
        written = true;
    } catch (const std::exception& error) {
        qWarning() << "Restoring the rescue copy failed:" << error.what();
    }
    if (!written)
        co_return false;
    _state.hasEnteredOfflineMode = true;
    _notifier.notifyListeners();
    co_return true;
}

QCoro::Task<bool> SessionRecordOperations::restoreFromFixedRescueBackup()
{
    std::optional<QList<TotpRecord>> list = co_await _rescue.restoreFromRescueBackup();
    if (list && !list->isEmpty()) {
        auto apply = applyRescueRecords(std::move(*list));
        co_return co_await std::move(apply);
    }
    co_return co_await restoreFromSystemBackupFile();
}

QCoro::Task<bool> SessionRecordOperations::restoreFromSystemBackupFile()
{
    std::optional<QList<TotpRecord>> list = co_await _rescue.pickAndRestoreFromRescueBackup();
    if (list && !list->isEmpty()) {
        auto apply = applyRescueRecords(std::move(*list));
        co_return co_await std::move(apply);
    }
    co_return false;
}

QCoro::Task<std::optional<bool>> SessionRecordOperations::restoreFromRescueFile(QString text)
{
    std::optional<QList<TotpRecord>> list;
    try {
        auto parse = _rescue.parseEncryptedBackup(std::move(text));
        list = co_await std::move(parse);
    } catch (const std::exception&) {
        // It opened with this device's key, so it is a rescue copy, but a broken one. The
        // parser's message may quote the decrypted text, so it is not logged.
        qWarning() << "The picked rescue copy holds no readable records";
        co_return false;
    }
    if (!list)
        co_return std::nullopt;
    auto apply = applyRescueRecords(std::move(*list));
    const bool restored = co_await std::move(apply);
    co_return restored;
}

void SessionRecordOperations::dismissRescueBackupPrompt()
{
    AppStorage::instance().setBoolSync(QString::fromLatin1(rescuePromptDismissedKey), true);
    _notifier.notifyListeners();
}

QCoro::Task<void> SessionRecordOperations::checkRescueBackupOnColdStart(RescuePromptPresenter showPrompt,
                                                                        std::function<bool()> stillShown)
{
    if (_rescuePromptChecked || _coordinator.recordCount() > 0 || signedIn())
        co_return;
    auto read = AppStorage::instance().getBool(QString::fromLatin1(rescuePromptDismissedKey));
    const std::optional<bool> dismissed = co_await std::move(read);
    if (dismissed.value_or(false))
        co_return;
    // Not marked as considered: once the agreement is accepted, the next page may ask.
    if (!co_await PrivacyService::hasAcceptedPrivacyAgreement())
        co_return;
    _rescuePromptChecked = true;
    if (!co_await _rescue.hasRescueBackup())
        co_return;
    if (stillShown && !stillShown())
        co_return;
    _notifier.notifyListeners();
    if (showPrompt)
        co_await showPrompt();
}

QCoro::Task<void> SessionRecordOperations::drainNativePasskeyEvents()
{
    if (_state.vaultEncrypted() && _state.isVaultLocked)
        co_return;
    auto merge = _passkeyBridge.mergePendingEventsIntoVault(_coordinator.decryptedRecords(),
                                                            [this](TotpRecord record) -> QCoro::Task<TotpRecord> {
                                                                auto save = storeRecord(std::move(record));
                                                                co_return co_await std::move(save);
                                                            });
    co_await std::move(merge);
}

void SessionRecordOperations::scheduleNativePasskeySync()
{
    if (_state.isBootstrapping)
        return;
    std::optional<QString> accountLabel;
    if (const auto& user = _state.user) {
        if (user->phone && !user->phone->trimmed().isEmpty())
            accountLabel = *user->phone;
        else if (!user->username.trimmed().isEmpty())
            accountLabel = user->username;
    }
    // Started without waiting; the bridge never fails.
    QList<TotpRecord> active;
    for (const TotpRecord& record : _coordinator.decryptedRecords()) {
        if (!record.isArchived())
            active.append(record);
    }
    _passkeyBridge.syncVault(accountLabel, signedIn(), _state.hasEnteredOfflineMode, _state.vaultEncrypted(),
                             _state.isVaultLocked, std::move(active));
}
