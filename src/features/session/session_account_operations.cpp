#include "features/session/session_account_operations.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/settings_repository.h"
#include "core/repositories/totp_repository.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/error_text.h"
#include "features/session/session_controller.h"
#include "features/session/session_notifier.h"
#include "features/session/session_server_sync.h"
#include "features/session/session_state.h"
#include "features/session/session_vault_operations.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

namespace {
QList<TotpRecord> validRecords(const QList<TotpRecord>& records)
{
    QList<TotpRecord> valid;
    valid.reserve(records.size());
    for (const TotpRecord& record : records) {
        if (record.isValid())
            valid.append(record);
    }
    return valid;
}

QString lastSyncedUserIdKey()
{
    return QString::fromLatin1(SessionController::lastSyncedUserIdKey);
}

QString sealedRowsUserIdKey()
{
    return QString::fromLatin1(SessionController::sealedRowsUserIdKey);
}
}

SessionAccountOperations::SessionAccountOperations(SessionState& state, Collaborators with)
    : _state(state), _notifier(with.notifier), _coordinator(with.coordinator), _rowStore(with.rowStore),
      _localVaultRepository(with.localVaultRepository), _settingsRepository(with.settingsRepository),
      _authRepository(with.authRepository), _totpRepository(with.totpRepository), _apiClient(std::move(with.apiClient)),
      _keyManager(with.keyManager), _aiPushTokens(with.aiPushTokens), _rescue(with.rescue),
      _passkeyBridge(with.passkeyBridge), _serverSync(with.serverSync), _vault(with.vault)
{
}

QCoro::Task<void> SessionAccountOperations::login(QString identifier, QString password, ConfirmSwitch confirmSwitch)
{
    auto task = signInAndHandOver(
        identifier, [this, identifier, password]() { return _authRepository.login(identifier, password); },
        std::move(confirmSwitch));
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::loginBySms(QString code, QString phone, ConfirmSwitch confirmSwitch)
{
    auto task = signInAndHandOver(
        phone, [this, code, phone]() { return _authRepository.loginBySms(phone, code); }, std::move(confirmSwitch));
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::resetPassword(QString code, QString newPassword, QString phone,
                                                           ConfirmSwitch confirmSwitch)
{
    auto task = signInAndHandOver(
        phone, [this, code, newPassword, phone]() { return _authRepository.resetPassword(phone, code, newPassword); },
        std::move(confirmSwitch));
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::signInAndHandOver(QString identifier,
                                                              std::function<QCoro::Task<AuthUser>()> signIn,
                                                              ConfirmSwitch confirmSwitch)
{
    auto task = _notifier.runBusy([this, identifier, signIn, confirmSwitch]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        // Kept in memory even when the sign-in fails; stored only once it succeeded.
        _state.lastIdentifier = identifier.trimmed();
        AuthUser user = co_await signIn();
        _state.isHandingOver = true;
        _state.syncAfterHandOver = false;
        std::exception_ptr failure;
        try {
            co_await handlePostLogin(std::move(user), confirmSwitch);
        } catch (...) {
            failure = std::current_exception();
        }
        _state.isHandingOver = false;
        if (failure)
            std::rethrow_exception(failure);
        // What the stream reported meanwhile may be newer than the list the hand-over read.
        if (std::exchange(_state.syncAfterHandOver, false) && _state.user)
            co_await _serverSync.syncWithServer();
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::handlePostLogin(AuthUser user, ConfirmSwitch confirmSwitch)
{
    AppStorage& storage = AppStorage::instance();

    const QString syncedUserKey = lastSyncedUserIdKey();
    const std::optional<std::int64_t> lastSyncedUserId = co_await storage.getInt(syncedUserKey);
    const bool hasLocalRecords = _coordinator.recordCount() > 0;
    // Signed out, the rows that do not open are sealed under an account's end-to-end key: the
    // account recorded for them when they outlived a switch, else the one whose data the store
    // holds. Another account's sealed rows are records of the device all the same: the user is
    // asked about them, and they go only by the user's answer.
    const QString sealedOwnerKey = sealedRowsUserIdKey();
    const int sealedCount = _state.user ? 0 : _coordinator.unopenedCount();
    const std::optional<std::int64_t> recordedOwner = co_await storage.getInt(sealedOwnerKey);
    const std::optional<std::int64_t> sealedOwner = recordedOwner ? recordedOwner : lastSyncedUserId;
    const bool sealedAreOwn = sealedOwner && *sealedOwner == user.id;
    const int heldForAnother = _coordinator.recordCount() + (sealedAreOwn ? 0 : sealedCount);

    bool merge = true;
    if (lastSyncedUserId && *lastSyncedUserId != user.id) {
        if (heldForAnother > 0 && confirmSwitch) {
            _switchQuestionCount = heldForAnother;
            std::optional<bool> answer;
            std::exception_ptr failure;
            try {
                answer = co_await confirmSwitch();
            } catch (...) {
                failure = std::current_exception();
            }
            _switchQuestionCount.reset();
            if (failure)
                std::rethrow_exception(failure);
            if (!answer) {
                // Cancelled: nothing of this device is touched, so the previous account's
                // pending deletions and synced ids are still there when it signs in again.
                try {
                    co_await _authRepository.logout();
                } catch (...) {
                    // The client session is cleared either way.
                }
                _state.user.reset();
                co_await _localVaultRepository.clearUser();
                co_return;
            }
            merge = *answer;
        }
        // The bookkeeping belongs to the previous account; it is dropped only once the user
        // has chosen what happens to the local records.
        co_await _localVaultRepository.clearPendingDeletedIds();
        co_await _localVaultRepository.clearSyncedServerIds();
        co_await _rowStore.saveSyncCursor(0);
        if (!merge) {
            // The user chose not to bring these records along. Dropped now, not only at the
            // end: should the rest of the sign-in fail, the next sync would otherwise find
            // them unsynced and upload them into this account. This account's own sealed rows
            // are not among them: they open once it unlocks.
            VaultReplaceOptions dropAll;
            dropAll.keepUnopened = sealedAreOwn;
            auto dropRows = _coordinator.replaceAllPlaintextInStore(QList<TotpRecord>(), false, std::move(dropAll));
            co_await std::move(dropRows);
        } else if (hasLocalRecords) {
            // The device's records become this account's local changes, stored now: an
            // encrypted vault that stays locked cannot take them yet, and until they are
            // pushed no snapshot of the account (which lists none of them) and no restart may
            // drop them. Sealed with the device key; the push seals them for the account.
            // Rows sealed under another account's key stay as they are, for that account.
            VaultReplaceOptions asCreates;
            const QList<TotpRecord> records = _coordinator.decryptedRecords();
            for (const TotpRecord& record : records)
                asCreates.pendingOps.insert(record.id(), VaultPendingOp::create);
            auto keepRows = _coordinator.replaceAllPlaintextInStore(records, false, std::move(asCreates));
            co_await std::move(keepRows);
        }
    }
    // Whose the sealed rows are that the device keeps: the account that signs in takes its own
    // back (the store holds its data now); another account's are recorded as that account's.
    if (sealedAreOwn || _coordinator.unopenedCount() == 0) {
        if (recordedOwner)
            co_await storage.remove(sealedOwnerKey);
    } else if (!recordedOwner && sealedOwner) {
        storage.setIntSync(sealedOwnerKey, *sealedOwner);
    }

    _state.user = user;
    co_await _settingsRepository.saveLastIdentifier(_state.lastIdentifier);
    co_await _localVaultRepository.saveUser(user);
    storage.setIntSync(syncedUserKey, user.id);

    co_await _serverSync.startRealtimeIfNeeded();

    if (user.isVaultEncrypted && !_keyManager.isUnlocked()) {
        if (co_await _keyManager.restoreMasterKeyFromDevice()) {
            _state.isVaultLocked = false;
        } else {
            // May ask the user to verify.
            const bool unlocked = co_await _vault.tryUnlockVaultWithBiometrics();
            _state.isVaultLocked = !unlocked;
        }
    }

    // Rows written while the server is asked (an event, a save) must survive the replace.
    SessionServerSync::RowSnapshot rowsBefore = co_await _serverSync.rowsSnapshot();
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
    auto resolveTask = _serverSync.resolveRemoteRecords(user, std::move(listed));
    const std::optional<QList<TotpRecord>> resolved = co_await std::move(resolveTask);
    if (!resolved) {
        co_await _coordinator.loadFromLocalStore(_state.vaultEncrypted());
        _state.isOffline = false;
        co_return;
    }

    const QList<TotpRecord> serverRecords = validRecords(*resolved);
    QList<TotpRecord> result;
    if (merge) {
        auto mergeTask = _serverSync.mergeLocalRecordsToRemote(serverRecords);
        result = co_await std::move(mergeTask);
    } else {
        result = serverRecords;
        _state.syncMessage =
            AppLocalizations::inSessionLanguage(_state.isZh()).loadedNewAccountCloudData(int(serverRecords.size()));
    }

    const QList<TotpRecord> kept = validRecords(result);
    // What the list held, not what the merge uploaded since: another device's change may lie
    // in between, and the next sync must still read it.
    const std::optional<qint64> storeVersion = SessionServerSync::readVersionOf(*resolved, serverVersion);

    // Records that did not open are stored exactly as they came, and counted.
    QList<TotpRecord> stored = kept;
    for (const TotpRecord& record : *resolved) {
        if (!record.isValid() && SessionServerSync::hasEncryptedEnvelopes({record}))
            stored.append(record);
    }
    if (merge) {
        // The same store step as a full sync: what the server refused in the merge stays a
        // local change for the next push instead of a clean row the server never got.
        auto store = _serverSync.storeMergedRecords(stored, storeVersion, std::move(rowsBefore));
        co_await std::move(store);
    } else {
        // Only the new account's records; the previous account's rows and changes go away.
        co_await _coordinator.replaceAllPlaintextInStore(stored, _state.vaultEncrypted(), true, storeVersion);
    }

    QList<qint64> ids;
    ids.reserve(kept.size());
    for (const TotpRecord& record : kept)
        ids.append(record.id());
    co_await _localVaultRepository.saveSyncedServerIds(ids);
    _state.isOffline = false;
    // Rows kept sealed under another account's key are said once, not passed over in silence.
    if (!_state.isVaultLocked)
        _vault.reportUnopenedRecords(false);
}

int SessionAccountOperations::heldRecordCount() const
{
    if (_switchQuestionCount)
        return *_switchQuestionCount;
    return _coordinator.recordCount() + (_state.user ? 0 : _coordinator.unopenedCount());
}

QCoro::Task<void> SessionAccountOperations::logout()
{
    auto task = _notifier.runBusy([this]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        const bool wasVaultEncrypted = _state.vaultEncrypted();
        co_await leaveServerSession();
        try {
            co_await _authRepository.logout();
        } catch (...) {
            // Signed out locally all the same; the repository has cleared the client session.
        }
        co_await dropSignedInState();
        co_await finishSignOut(wasVaultEncrypted);
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::deleteAccount(QString password)
{
    auto task = _notifier.runBusy([this, password]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        const bool wasVaultEncrypted = _state.vaultEncrypted();
        // The account's vault parameters go with it: rows left sealed under its key could
        // never be opened again, so a vault whose key is not held is not deleted at all.
        if (wasVaultEncrypted && !holdsVaultKey())
            throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).deleteAccountUnlockVaultFirst());
        const bool pushTokenBound = _aiPushTokens.hasBoundClient();
        co_await leaveServerSession();
        // The records become the device's own rows before the server is asked, in one store
        // change: from the moment the account (and with it the vault key) may be gone, no
        // crash can leave them sealed under that key.
        QSet<qint64> unsealed;
        std::exception_ptr refused;
        try {
            if (wasVaultEncrypted)
                unsealed = co_await _coordinator.resealRows(false);
            co_await _authRepository.deleteAccount(password);
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) {
            // The account and its session are still there: the rows go back under its key and
            // the user stays signed in with the event stream and push token, as before.
            if (!unsealed.isEmpty()) {
                std::exception_ptr notResealed;
                try {
                    co_await _coordinator.resealRows(true, unsealed);
                } catch (...) {
                    notResealed = std::current_exception();
                }
                // They stay readable in the device's form; the next full sync seals them again.
                if (notResealed)
                    qWarning().noquote() << QStringLiteral("[Account] Re-sealing after a refused deletion failed: ")
                            + ErrorText::of(notResealed);
            }
            co_await rejoinServerSession(pushTokenBound);
            std::rethrow_exception(refused);
        }
        if (wasVaultEncrypted) {
            // Signed out from here on, so what is written now takes the device's form; rows a
            // sync in flight sealed meanwhile follow the others.
            _state.user.reset();
            std::exception_ptr notResealed;
            try {
                co_await _coordinator.resealRows(false);
            } catch (...) {
                notResealed = std::current_exception();
            }
            if (notResealed)
                qWarning().noquote() << QStringLiteral("[Account] Re-sealing after the deletion failed: ")
                        + ErrorText::of(notResealed);
        }
        // The cached user goes before the vault key and its parameters: a start in between
        // reads the rows as the device's own instead of a vault locked for good.
        co_await _localVaultRepository.clearUser();
        co_await dropSignedInState();
        _state.lastIdentifier.clear();
        co_await forgetLastAccount();
        co_await finishSignOut(false);
    });
    co_await std::move(task);
}

bool SessionAccountOperations::holdsVaultKey() const
{
    return !_state.isVaultLocked && _keyManager.isUnlocked();
}

QCoro::Task<void> SessionAccountOperations::forgetLastAccount()
{
    const QString empty;
    co_await _settingsRepository.saveLastIdentifier(empty);
    const QString syncedUserKey = lastSyncedUserIdKey();
    co_await AppStorage::instance().remove(syncedUserKey);
}

QCoro::Task<void> SessionAccountOperations::leaveServerSession()
{
    _serverSync.stopRealtime();
    co_await _aiPushTokens.unregisterCurrentToken(_apiClient);
}

QCoro::Task<void> SessionAccountOperations::rejoinServerSession(bool pushTokenBound)
{
    co_await _serverSync.startRealtimeIfNeeded();
    // Uploads the device's push token again, as the AI listener's start did.
    if (pushTokenBound)
        co_await _aiPushTokens.bind(_apiClient);
}

QCoro::Task<void> SessionAccountOperations::dropSignedInState()
{
    _state.user.reset();
    _state.isOffline = true;
    _state.hasEnteredOfflineMode = true;
    _state.isVaultLocked = false;
    _keyManager.lock();
    co_await _keyManager.clearPersistedBiometricKey();
    co_await _keyManager.clearCachedVaultParams();
}

QCoro::Task<void> SessionAccountOperations::finishSignOut(bool wasVaultEncrypted)
{
    co_await _localVaultRepository.clearUser();
    // The rescue copies are refreshed in the background; the records stay in the store.
    if (wasVaultEncrypted) {
        QList<EncryptedVaultRow> rows = co_await _rowStore.getAllRows();
        // The rows sealed under the account's key stay, closed until it signs in and unlocks
        // again; counted as a restart would count them, so the vault does not pass for empty.
        QList<qint64> sealed;
        for (const EncryptedVaultRow& row : std::as_const(rows)) {
            const bool removed = row.dirty && row.pendingOp && *row.pendingOp == VaultPendingOp::remove;
            if (row.encryptionMode == VaultRowEncryptionMode::master && !removed)
                sealed.append(row.id);
        }
        _rescue.syncEncryptedRowsBackup(std::move(rows));
        _coordinator.clearMemoryPlaintext();
        _coordinator.markUnopened(sealed);
    } else {
        _rescue.syncRescueBackup(_coordinator.decryptedRecords());
    }
    _passkeyBridge.clearNativeStore();
    _notifier.notifyListeners();
}

QCoro::Task<void> SessionAccountOperations::clearLocalData()
{
    auto task = _notifier.runBusy([this]() -> QCoro::Task<void> {
        _state.errorMessage.reset();

        // Every row goes through the coordinator, so that its set of unconfirmed changes
        // goes with them and the pending count drops to 0; rows that do not open go too.
        VaultReplaceOptions clearAll;
        clearAll.keepUnopened = false;
        auto clearRows = _coordinator.replaceAllPlaintextInStore(QList<TotpRecord>(), false, std::move(clearAll));
        co_await std::move(clearRows);
        _coordinator.clearMemoryPlaintext();
        co_await _rowStore.saveSyncCursor(0);
        co_await AppStorage::instance().remove(sealedRowsUserIdKey());

        if (!_state.user) {
            _serverSync.stopRealtime();
            _state.isOffline = true;
            _state.hasEnteredOfflineMode = true;
            _state.isVaultLocked = false;
            _keyManager.lock();
            co_await _keyManager.clearPersistedBiometricKey();
            _state.lastIdentifier.clear();
            co_await _localVaultRepository.clearVault();
            co_await forgetLastAccount();
            co_await _apiClient->clearSession();
            co_await SecurityService::instance().setBiometricEnabled(false);
            co_await SecurityService::instance().setAutoLockTimeoutSeconds(0);
        } else {
            co_await _localVaultRepository.clearRecordsOnly();
            co_await _localVaultRepository.saveLastVaultUpdatedAt(0);
        }

        _rescue.deleteRescueBackup();
        _passkeyBridge.clearNativeStore();
        _notifier.notifyListeners();
    });
    co_await std::move(task);
}
