#include "features/session/session_account_operations.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/settings_repository.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/error_text.h"
#include "core/utils/json_reader.h"
#include "features/session/session_hand_over.h"
#include "features/session/session_notifier.h"
#include "features/session/session_server_sync.h"
#include "features/session/session_state.h"
#include "features/session/session_vault_operations.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

SessionAccountOperations::SessionAccountOperations(SessionState& state, Collaborators with)
    : _state(state), _notifier(with.notifier), _coordinator(with.coordinator), _handOver(with.handOver),
      _localVaultRepository(with.localVaultRepository), _settingsRepository(with.settingsRepository),
      _authRepository(with.authRepository), _apiClient(std::move(with.apiClient)),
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
        co_await settleDoubtLeftSignedOut(user);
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
        co_await _handOver.sealAfterAnswers();
        // What the stream reported meanwhile may be newer than the list the hand-over read.
        if (std::exchange(_state.syncAfterHandOver, false) && _state.user)
            co_await _serverSync.syncWithServer();
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::handlePostLogin(AuthUser user, ConfirmSwitch confirmSwitch)
{
    // 1. Whose the device's records become: the user's answer when another account's are here.
    auto ask = _handOver.ask(user, std::move(confirmSwitch));
    const std::optional<SessionHandOver::Choice> choice = co_await std::move(ask);
    if (!choice) {
        // Cancelled: nothing of this device is touched, so the previous account's pending
        // deletions and synced ids are still there when it signs in again.
        try {
            co_await _authRepository.logout();
        } catch (...) {
            // The client session is cleared either way.
        }
        _state.user.reset();
        co_await _localVaultRepository.clearUser();
        co_return;
    }
    co_await _handOver.handOver(user, *choice);

    // 2. Signed in.
    _state.user = user;
    co_await _settingsRepository.saveLastIdentifier(_state.lastIdentifier);
    co_await _localVaultRepository.saveUser(user);
    co_await _serverSync.startRealtimeIfNeeded();

    // 3. The vault's key, where it opens without the master password.
    if (user.isVaultEncrypted && !_keyManager.isUnlocked()) {
        if (co_await _keyManager.restoreMasterKeyFromDevice()) {
            _state.isVaultLocked = false;
        } else {
            // May ask the user to verify.
            const bool unlocked = co_await _vault.tryUnlockVaultWithBiometrics();
            _state.isVaultLocked = !unlocked;
        }
    }

    // 4. The account's records, with the device's merged in or in their place.
    auto take = _serverSync.takeAccountsRecords(user, *choice == SessionHandOver::Choice::merge);
    co_await std::move(take);
}

int SessionAccountOperations::heldRecordCount() const
{
    return _handOver.questionCount();
}

QCoro::Task<void> SessionAccountOperations::logout()
{
    auto task = _notifier.runBusy([this]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        const bool wasVaultEncrypted = _state.vaultEncrypted();
        const std::optional<qint64> account = _state.user ? std::optional<qint64>(_state.user->id) : std::nullopt;
        co_await leaveServerSession();
        // The log-out's answer says nothing of the account (the server gives it alike for a
        // session it no longer knows): while a deletion of it is in doubt, the server is asked
        // for the account first. Out of reach, the session is set aside to ask at the next
        // chance; ended now, a later refusal of it would say nothing.
        bool setAside = false;
        if (account && _handOver.isDeletionInDoubt(*account)) {
            auto asking = askForAccountInDoubt(*account, std::nullopt);
            if (co_await std::move(asking) == DoubtAnswer::none)
                setAside = co_await _apiClient->setTokenAside(QString::fromLatin1(SessionHandOver::doubtTokenKey));
        }
        // The server's answer: a status, or none when it was out of reach.
        std::optional<int> status;
        if (setAside) {
            co_await _apiClient->clearSession();
        } else {
            try {
                co_await _authRepository.logout();
                status = 200;
            } catch (const ApiException& e) {
                // Signed out locally all the same; the repository has cleared the client session.
                status = e.statusCode();
            } catch (...) {
            }
        }
        if (account)
            co_await _handOver.loggedOut(*account, status);
        co_await dropSignedInState();
        co_await finishSignOut(wasVaultEncrypted);
    });
    co_await std::move(task);
}

QCoro::Task<void> SessionAccountOperations::deleteAccount(QString password)
{
    auto task = _notifier.runBusy([this, password]() -> QCoro::Task<void> {
        _state.errorMessage.reset();
        if (!_state.user)
            throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).pleaseLoginFirst());
        const AuthUser user = *_state.user;
        // The account's vault parameters go with it: rows left sealed under its key could
        // never be opened again, so a vault whose key is not held is not deleted at all.
        if (user.isVaultEncrypted && !holdsVaultKey())
            throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).deleteAccountUnlockVaultFirst());
        const bool pushTokenBound = _aiPushTokens.hasBoundClient();
        co_await leaveServerSession();
        // The rows leave the account's key before the server is asked: from the moment the
        // account (and with it the key) may be gone, no crash can leave them sealed under it.
        using Answer = SessionHandOver::DeletionAnswer;
        std::exception_ptr failure;
        Answer answer = Answer::accepted;
        try {
            co_await _handOver.deletionAsked(user);
            co_await _authRepository.deleteAccount(password);
        } catch (const ApiException& e) {
            failure = std::current_exception();
            if (!e.statusCode())
                answer = Answer::lost;
            else if (*e.statusCode() == 401)
                answer = Answer::unauthorized;
            else
                answer = Answer::refused;
        } catch (...) {
            failure = std::current_exception();
            answer = Answer::refused;
        }
        if (answer != Answer::accepted) {
            // Refused, or a session the server no longer takes: the account and its records are
            // there. Unanswered: the deletion may have happened; the rows stay readable here
            // until the server's next answer tells.
            co_await _handOver.deletionAnswered(user, answer);
            if (answer == Answer::unauthorized)
                co_await _serverSync.signOutLocally();
            else
                co_await rejoinServerSession(pushTokenBound);
            std::rethrow_exception(failure);
        }
        // The cached user goes before the vault key and its parameters: a start in between
        // reads the rows as the device's own instead of a vault locked for good.
        _state.user.reset();
        co_await _handOver.deletionAnswered(user, answer);
        co_await _localVaultRepository.clearUser();
        co_await dropSignedInState();
        _state.lastIdentifier.clear();
        co_await forgetLastIdentifier();
        co_await finishSignOut(user.isVaultEncrypted);
    });
    co_await std::move(task);
}

QCoro::Task<SessionAccountOperations::DoubtAnswer>
SessionAccountOperations::askForAccountInDoubt(qint64 account, std::optional<QString> setAside)
{
    std::optional<AuthUser> there;
    bool refused = false;
    try {
        const QString path = QStringLiteral("/api/auth/me");
        Json answer;
        if (setAside)
            answer = co_await _apiClient->getAs(path, *setAside);
        else
            answer = co_await _apiClient->get(path);
        const Json* data = JsonReader::dataOf(answer);
        if (data && data->is_object())
            there = AuthUser::fromJson(*data);
    } catch (const ApiException& e) {
        if (e.statusCode() != 401)
            co_return DoubtAnswer::none;
        refused = true;
    } catch (...) {
        co_return DoubtAnswer::none;
    }
    if (refused) {
        // The session is refused: as at any 401 while in doubt, the deletion is taken as done.
        co_await _handOver.doubtRefused(account);
        co_return DoubtAnswer::gone;
    }
    // An answer that does not say whose vault it is cannot tell how its rows are sealed.
    if (!there || there->id != account)
        co_return DoubtAnswer::none;
    co_await _handOver.doubtAnswered(*there);
    co_return DoubtAnswer::there;
}

QCoro::Task<void> SessionAccountOperations::settleDoubtLeftSignedOut(const AuthUser& signingIn)
{
    const QString key = QString::fromLatin1(SessionHandOver::doubtTokenKey);
    const std::optional<qint64> inDoubt = _handOver.accountInDoubt();
    std::optional<QString> token = co_await _apiClient->tokenSetAside(key);
    if (!token)
        co_return;
    DoubtAnswer answer = DoubtAnswer::there;
    // Signing in to the account itself answers for it (its list, after the hand-over).
    if (inDoubt && *inDoubt != signingIn.id) {
        auto asking = askForAccountInDoubt(*inDoubt, token);
        answer = co_await std::move(asking);
    }
    if (answer == DoubtAnswer::none)
        co_return;
    if (answer == DoubtAnswer::there) {
        // The log-out the user asked for, now that the session has told what it had to.
        try {
            co_await _apiClient->postAs(QStringLiteral("/api/auth/logout"), *token);
        } catch (...) {
        }
    }
    co_await _apiClient->forgetTokenSetAside(key);
}

bool SessionAccountOperations::holdsVaultKey() const
{
    return !_state.isVaultLocked && _keyManager.isUnlocked();
}

QCoro::Task<void> SessionAccountOperations::forgetLastIdentifier()
{
    const QString empty;
    co_await _settingsRepository.saveLastIdentifier(empty);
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
    _handOver.workFor(std::nullopt);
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
    // Read as a start signed out reads them: the rows sealed under the account's key stay,
    // closed until it signs in and unlocks again, and counted, so the vault does not pass for
    // empty; what is in the device's form stays readable, other accounts' kept rows too.
    co_await _coordinator.loadFromLocalStore(false);
    // The rescue copies are refreshed in the background; the records stay in the store.
    if (wasVaultEncrypted) {
        QList<EncryptedVaultRow> rows = co_await _coordinator.rows().getAllRows();
        _rescue.syncEncryptedRowsBackup(std::move(rows));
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

        // Every row, whoever's it is: the count the user confirmed was of all of them.
        co_await _handOver.clearAll();

        if (!_state.user) {
            _serverSync.stopRealtime();
            _state.isOffline = true;
            _state.hasEnteredOfflineMode = true;
            _state.isVaultLocked = false;
            _keyManager.lock();
            co_await _keyManager.clearPersistedBiometricKey();
            _state.lastIdentifier.clear();
            co_await _localVaultRepository.clearVault();
            co_await forgetLastIdentifier();
            co_await _apiClient->clearSession();
            co_await _apiClient->forgetTokenSetAside(QString::fromLatin1(SessionHandOver::doubtTokenKey));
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
