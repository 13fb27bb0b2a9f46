#pragma once

#include "core/models/auth_user.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AiPushTokenCoordinator;
class ApiClient;
class AuthRepository;
class LocalVaultRepository;
class NativePasskeyBridge;
class RescueBackupService;
class SessionHandOver;
class SessionNotifier;
class SessionServerSync;
class SessionVaultOperations;
class SettingsRepository;
class VaultKeyManager;
class VaultSyncCoordinator;
struct SessionState;

// The session's sign-in and account operations: password and SMS sign-in, password reset,
// the sign-in's steps (the hand-over of the device's records, which SessionHandOver decides,
// then the account's own), log-out, clearing local data and deleting the account.
class SessionAccountOperations
{
public:
    // Asked when another account signs in on a device that holds records: true merges them
    // into that account, false loads its own data only, none cancels the sign-in.
    using ConfirmSwitch = std::function<QCoro::Task<std::optional<bool>>()>;

    // What the operations reach besides the session's state.
    struct Collaborators
    {
        SessionNotifier& notifier;
        VaultSyncCoordinator& coordinator;
        SessionHandOver& handOver;
        LocalVaultRepository& localVaultRepository;
        SettingsRepository& settingsRepository;
        AuthRepository& authRepository;
        std::shared_ptr<ApiClient> apiClient;
        VaultKeyManager& keyManager;
        AiPushTokenCoordinator& aiPushTokens;
        RescueBackupService& rescue;
        NativePasskeyBridge& passkeyBridge;
        SessionServerSync& serverSync;
        SessionVaultOperations& vault;
    };

    SessionAccountOperations(SessionState& state, Collaborators with);

    QCoro::Task<void> login(QString identifier, QString password, ConfirmSwitch confirmSwitch);
    QCoro::Task<void> loginBySms(QString code, QString phone, ConfirmSwitch confirmSwitch);
    // A reset signs the user in; another account than the last synchronised one is asked about.
    QCoro::Task<void> resetPassword(QString code, QString newPassword, QString phone, ConfirmSwitch confirmSwitch);
    // Runs inside the caller's busy wrapper; sends no notification itself.
    QCoro::Task<void> handlePostLogin(AuthUser user, ConfirmSwitch confirmSwitch);
    // Signs out locally even when the server cannot be reached; the records stay.
    QCoro::Task<void> logout();
    QCoro::Task<void> clearLocalData();
    // A refused deletion leaves the session as it was: user, token and event stream.
    QCoro::Task<void> deleteAccount(QString password);

    // What a sign-in to another account asks about: the records the device holds, readable
    // and, signed out, sealed under an account's key; while the question is open, the number
    // it was asked with.
    int heldRecordCount() const;

private:
    // Sign-in through `signIn`, then the hand-over; identifier is what the form prefills.
    QCoro::Task<void> signInAndHandOver(QString identifier, std::function<QCoro::Task<AuthUser>()> signIn,
                                        ConfirmSwitch confirmSwitch);
    // Pieces of the sign-out that log-out and account deletion share.
    QCoro::Task<void> leaveServerSession();
    // Undoes leaveServerSession after a refused deletion: the event stream, and the push
    // token when it was registered.
    QCoro::Task<void> rejoinServerSession(bool pushTokenBound);
    QCoro::Task<void> dropSignedInState();
    QCoro::Task<void> finishSignOut(bool wasVaultEncrypted);
    // Empties the sign-in prefill.
    QCoro::Task<void> forgetLastIdentifier();
    // The vault's master key is held and the session counts the vault as unlocked.
    bool holdsVaultKey() const;
    // How the server answered whether an account whose deletion is in doubt is still there.
    enum class DoubtAnswer { there, gone, none };
    // Asks the server for the account in doubt in the name of its session (the client's own, or
    // the token set aside at a log-out) and settles the doubt by the answer.
    QCoro::Task<DoubtAnswer> askForAccountInDoubt(qint64 account, std::optional<QString> setAside);
    // Before a sign-in's hand-over: a doubt left standing by a log-out out of reach is settled
    // with the session set aside for it, which then ends.
    QCoro::Task<void> settleDoubtLeftSignedOut(const AuthUser& signingIn);

    SessionState& _state;
    SessionNotifier& _notifier;
    VaultSyncCoordinator& _coordinator;
    SessionHandOver& _handOver;
    LocalVaultRepository& _localVaultRepository;
    SettingsRepository& _settingsRepository;
    AuthRepository& _authRepository;
    std::shared_ptr<ApiClient> _apiClient;
    VaultKeyManager& _keyManager;
    AiPushTokenCoordinator& _aiPushTokens;
    RescueBackupService& _rescue;
    NativePasskeyBridge& _passkeyBridge;
    SessionServerSync& _serverSync;
    SessionVaultOperations& _vault;
};
