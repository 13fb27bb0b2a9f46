#include "features/session/session_account_operations.h"

#include "core/api/api_client.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/settings_repository.h"
#include "core/repositories/totp_repository.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/storage/app_storage.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "features/session/session_server_sync.h"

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

// The newest version the records carry: the sync version when set, else the vault version.
qint64 newestVersionOf(const QList<TotpRecord>& records)
{
    qint64 newest = 0;
    for (const TotpRecord& record : records) {
        const qint64 version = record.syncVersion() >= 1 ? record.syncVersion() : record.vaultUpdatedAt().value_or(0);
        newest = std::max(newest, version);
    }
    return newest;
}

QString lastSyncedUserIdKey()
{
    return QString::fromLatin1(SessionController::lastSyncedUserIdKey);
}
}

SessionAccountOperations::SessionAccountOperations(SessionController& session)
    : _session(session)
{
}

QCoro::Task<void> SessionAccountOperations::login(QString identifier, QString password, ConfirmSwitch confirmSwitch)
{
    auto task = signInAndHandOver(
        identifier,
        [this, identifier, password]() { return _session._authRepository->login(identifier, password); },
        std::move(confirmSwitch));
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::loginBySms(QString code, QString phone, ConfirmSwitch confirmSwitch)
{
    auto task = signInAndHandOver(
        phone, [this, code, phone]() { return _session._authRepository->loginBySms(phone, code); },
        std::move(confirmSwitch));
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::resetPassword(QString code, QString newPassword, QString phone,
                                                           ConfirmSwitch confirmSwitch)
{
    auto task = signInAndHandOver(
        phone,
        [this, code, newPassword, phone]() { return _session._authRepository->resetPassword(phone, code, newPassword); },
        std::move(confirmSwitch));
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::signInAndHandOver(QString identifier,
                                                              std::function<QCoro::Task<AuthUser>()> signIn,
                                                              ConfirmSwitch confirmSwitch)
{
    auto task = _session.runBusy([this, identifier, signIn, confirmSwitch]() -> QCoro::Task<void> {
        _session._errorMessage.reset();
        // Kept in memory even when the sign-in fails; stored only once it succeeded.
        _session._lastIdentifier = identifier.trimmed();
        AuthUser user = co_await signIn();
        _session._isHandingOver = true;
        _session._syncAfterHandOver = false;
        std::exception_ptr failure;
        try {
            co_await handlePostLogin(std::move(user), confirmSwitch);
        } catch (...) {
            failure = std::current_exception();
        }
        _session._isHandingOver = false;
        if (failure)
            std::rethrow_exception(failure);
        // What the stream reported meanwhile may be newer than the list the hand-over read.
        if (std::exchange(_session._syncAfterHandOver, false) && _session._user)
            co_await _session._syncWithServer();
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::handlePostLogin(AuthUser user, ConfirmSwitch confirmSwitch)
{
    SessionController& s = _session;
    AppStorage& storage = AppStorage::instance();

    const QString syncedUserKey = lastSyncedUserIdKey();
    const std::optional<std::int64_t> lastSyncedUserId = co_await storage.getInt(syncedUserKey);
    const bool hasLocalRecords = s._syncCoordinator->recordCount() > 0;

    bool merge = true;
    if (lastSyncedUserId && *lastSyncedUserId != user.id) {
        if (hasLocalRecords && confirmSwitch) {
            const std::optional<bool> answer = co_await confirmSwitch();
            if (!answer) {
                // Cancelled: nothing of this device is touched, so the previous account's
                // pending deletions and synced ids are still there when it signs in again.
                try {
                    co_await s._authRepository->logout();
                } catch (...) {
                    // The client session is cleared either way.
                }
                s._user.reset();
                co_await s._localVaultRepository->clearUser();
                co_return;
            }
            merge = *answer;
        }
        // The bookkeeping belongs to the previous account; it is dropped only once the user
        // has chosen what happens to the local records.
        co_await s._localVaultRepository->clearPendingDeletedIds();
        co_await s._localVaultRepository->clearSyncedServerIds();
        co_await s._rowStore->saveSyncCursor(0);
        if (!merge) {
            // The user chose not to bring these records along. Dropped now, not only at the
            // end: should the rest of the sign-in fail, the next sync would otherwise find
            // them unsynced and upload them into this account.
            s._syncCoordinator->clearMemoryPlaintext();
            auto dropRows = s._syncCoordinator->replaceAllPlaintextInStore(QList<TotpRecord>(), false, true);
            co_await std::move(dropRows);
        }
    }

    s._user = user;
    co_await s._settingsRepository->saveLastIdentifier(s._lastIdentifier);
    co_await s._localVaultRepository->saveUser(user);
    storage.setIntSync(syncedUserKey, user.id);

    co_await s._startRealtimeIfNeeded();

    if (user.isVaultEncrypted && !s._keyManager.isUnlocked()) {
        if (co_await s._keyManager.restoreMasterKeyFromDevice()) {
            s._isVaultLocked = false;
        } else {
            // May ask the user to verify.
            const bool unlocked = co_await s.tryUnlockVaultWithBiometrics();
            s._isVaultLocked = !unlocked;
        }
    }

    // Rows written while the server is asked (an event, a save) must survive the replace.
    SessionServerSync::RowSnapshot rowsBefore = co_await s._serverSync->rowsSnapshot();
    // The vault's version is read before the list: read after it, it would also cover a change
    // another device made in between, and the next sync would start past that change.
    qint64 serverVersion = 0;
    try {
        const VaultSyncCheckResult check = co_await s._totpRepository->checkSync();
        serverVersion = check.vaultUpdatedAt;
    } catch (...) {
        // An unknown server version counts as 0.
    }
    QList<TotpRecord> listed = co_await s._totpRepository->listRecords();
    auto resolveTask = s._resolveRemoteRecords(user, std::move(listed));
    const std::optional<QList<TotpRecord>> resolved = co_await std::move(resolveTask);
    if (!resolved) {
        co_await s._syncCoordinator->loadFromLocalStore(s.vaultEncrypted());
        s._isOffline = false;
        co_return;
    }

    const QList<TotpRecord> serverRecords = validRecords(*resolved);
    QList<TotpRecord> result;
    if (merge) {
        auto mergeTask = s._mergeLocalRecordsToRemote(serverRecords);
        result = co_await std::move(mergeTask);
    } else {
        result = serverRecords;
        s._syncMessage =
            AppLocalizations::inSessionLanguage(s.isZh()).loadedNewAccountCloudData(int(serverRecords.size()));
    }

    const QList<TotpRecord> kept = validRecords(result);
    const qint64 newest = std::max(newestVersionOf(kept), serverVersion);
    const std::optional<qint64> storeVersion = newest >= 1 ? std::optional<qint64>(newest) : std::nullopt;

    // Records that did not open are stored exactly as they came, and counted.
    QList<TotpRecord> stored = kept;
    for (const TotpRecord& record : *resolved) {
        if (!record.isValid() && SessionServerSync::hasEncryptedEnvelopes({record}))
            stored.append(record);
    }
    if (merge) {
        // The same store step as a full sync: what the server refused in the merge stays a
        // local change for the next push instead of a clean row the server never got.
        auto store = s._serverSync->storeMergedRecords(stored, storeVersion, std::move(rowsBefore));
        co_await std::move(store);
    } else {
        // Only the new account's records; the previous account's rows and changes go away.
        co_await s._syncCoordinator->replaceAllPlaintextInStore(stored, s.vaultEncrypted(), true, storeVersion);
    }

    QList<qint64> ids;
    ids.reserve(kept.size());
    for (const TotpRecord& record : kept)
        ids.append(record.id());
    co_await s._localVaultRepository->saveSyncedServerIds(ids);
    s._isOffline = false;
}

QCoro::Task<void> SessionAccountOperations::logout()
{
    auto task = _session.runBusy([this]() -> QCoro::Task<void> {
        _session._errorMessage.reset();
        const bool wasVaultEncrypted = _session.vaultEncrypted();
        co_await leaveServerSession();
        try {
            co_await _session._authRepository->logout();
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
    auto task = _session.runBusy([this, password]() -> QCoro::Task<void> {
        _session._errorMessage.reset();
        const bool wasVaultEncrypted = _session.vaultEncrypted();
        co_await leaveServerSession();
        std::exception_ptr refused;
        try {
            co_await _session._authRepository->deleteAccount(password);
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) {
            // The account and its session are still there: the user stays signed in and the
            // event stream comes back, so sync goes on as before.
            co_await _session._startRealtimeIfNeeded();
            std::rethrow_exception(refused);
        }
        co_await dropSignedInState();
        _session._lastIdentifier.clear();
        co_await forgetLastAccount();
        co_await finishSignOut(wasVaultEncrypted);
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::forgetLastAccount()
{
    const QString empty;
    co_await _session._settingsRepository->saveLastIdentifier(empty);
    const QString syncedUserKey = lastSyncedUserIdKey();
    co_await AppStorage::instance().remove(syncedUserKey);
}

QCoro::Task<void> SessionAccountOperations::leaveServerSession()
{
    _session._stopRealtime();
    co_await _session._aiPushTokens.unregisterCurrentToken(_session._apiClient);
}

QCoro::Task<void> SessionAccountOperations::dropSignedInState()
{
    SessionController& s = _session;
    s._user.reset();
    s._isOffline = true;
    s._hasEnteredOfflineMode = true;
    s._isVaultLocked = false;
    s._keyManager.lock();
    co_await s._keyManager.clearPersistedBiometricKey();
    co_await s._keyManager.clearCachedVaultParams();
}

QCoro::Task<void> SessionAccountOperations::finishSignOut(bool wasVaultEncrypted)
{
    SessionController& s = _session;
    co_await s._localVaultRepository->clearUser();
    // The rescue copies are refreshed in the background; the records stay in the store.
    if (wasVaultEncrypted) {
        QList<EncryptedVaultRow> rows = co_await s._rowStore->getAllRows();
        s._rescue.syncEncryptedRowsBackup(std::move(rows));
        s._syncCoordinator->clearMemoryPlaintext();
    } else {
        s._rescue.syncRescueBackup(s._syncCoordinator->decryptedRecords());
    }
    s._passkeyBridge.clearNativeStore();
    s.notifyListeners();
}

QCoro::Task<void> SessionAccountOperations::clearLocalData()
{
    auto task = _session.runBusy([this]() -> QCoro::Task<void> {
        SessionController& s = _session;
        s._errorMessage.reset();

        s._syncCoordinator->clearMemoryPlaintext();
        // Every row goes through the coordinator, so that its set of unconfirmed changes
        // goes with them and the pending count drops to 0.
        auto clearRows = s._syncCoordinator->replaceAllPlaintextInStore(QList<TotpRecord>(), false, true);
        co_await std::move(clearRows);
        co_await s._rowStore->saveSyncCursor(0);

        if (!s._user) {
            s._stopRealtime();
            s._isOffline = true;
            s._hasEnteredOfflineMode = true;
            s._isVaultLocked = false;
            s._keyManager.lock();
            co_await s._keyManager.clearPersistedBiometricKey();
            s._lastIdentifier.clear();
            co_await s._localVaultRepository->clearVault();
            co_await forgetLastAccount();
            co_await s._apiClient->clearSession();
            co_await SecurityService::instance().setBiometricEnabled(false);
            co_await SecurityService::instance().setAutoLockTimeoutSeconds(0);
        } else {
            co_await s._localVaultRepository->clearRecordsOnly();
            co_await s._localVaultRepository->saveLastVaultUpdatedAt(0);
        }

        s._rescue.deleteRescueBackup();
        s._passkeyBridge.clearNativeStore();
        s.notifyListeners();
    });
    co_await std::move(task);
}
