#pragma once

#include "core/models/auth_user.h"
#include "core/models/totp_record.h"
#include "core/models/vault_security_info_model.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class LocalVaultRepository;
class VaultRowStore;
class QObject;
class SessionNotifier;
class SessionRecordOperations;
class TotpRepository;
class VaultKeyManager;
class VaultRepository;
class VaultSyncCoordinator;
struct SessionState;

// The session's vault encryption, unlock and recovery operations, and the held key's checks.
// None runs in the busy wrapper and none clears errorMessage: failures reach the calling
// dialog as they are.
class SessionVaultOperations
{
public:
    // What the operations reach besides the session's state.
    struct Collaborators
    {
        SessionNotifier& notifier;
        // The session object: a drain started in the background leaves the parts alone once
        // it is gone.
        QObject& owner;
        VaultSyncCoordinator& coordinator;
        VaultRowStore& rowStore;
        LocalVaultRepository& localVaultRepository;
        TotpRepository& totpRepository;
        VaultRepository& vaultRepository;
        VaultKeyManager& keyManager;
        SessionRecordOperations& records;
        // The manual refresh (busy wrapper, a sync that always asks the server).
        std::function<QCoro::Task<void>()> refreshRecords;
    };

    SessionVaultOperations(SessionState& state, Collaborators with);

    // Answers the new recovery key (29 characters); nothing keeps it.
    QCoro::Task<QString> enableVaultEncryption(QString masterPassword);
    // secret: the recovery key when useRecoveryKey, else the master password.
    QCoro::Task<void> disableVaultEncryption(bool useRecoveryKey, QString secret);
    QCoro::Task<bool> unlockVaultWithPassword(QString masterPassword);
    QCoro::Task<bool> tryUnlockVaultWithBiometrics();
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey);

    QCoro::Task<bool> finishBiometricUnlock();
    // Proves the held master key against the vault's parameters: the server's when askServer
    // and it answers, else the cached auth hash. Gives the key up only when that proof fails;
    // a key nothing can prove or disprove is kept.
    QCoro::Task<void> proveHeldKey(bool askServer);
    // Gives up a key the vault no longer opens with: drops it, its device-bound copy, the
    // cached parameters and the decrypted records; the vault is locked.
    QCoro::Task<void> invalidateStaleKey();
    // Puts the count of records that do not open into the sync message (always, or when it
    // changed since the last report).
    void reportUnopenedRecords(bool always);
    // Realigns the freshly re-sealed store with the server's list; failures are logged only.
    QCoro::Task<void> alignEncryptedRecordsFromServer(QList<TotpRecord> records, qint64 vaultVersion);

private:
    // Server iteration counts outside the accepted range become the default.
    static int acceptedIterations(qint64 iterations);
    // The vault's parameters from the server; none offline or when the request fails.
    QCoro::Task<std::optional<VaultSecurityInfoModel>> fetchSecurityInfo();
    QCoro::Task<void> storeUser(AuthUser user);
    // Holds the server's new vault key, with its device-bound copy and cached parameters.
    QCoro::Task<void> adoptMasterKey(SecretBytes key, QString vaultAuthHash, qint64 iterations, QString vaultSalt,
                                     QString recoverySalt, QString recoveryEncryptedKey);
    // Drains the native passkey events, then refreshes the snapshot; not waited for.
    void startPasskeyDrain();

    SessionState& _state;
    SessionNotifier& _notifier;
    QObject& _owner;
    VaultSyncCoordinator& _coordinator;
    VaultRowStore& _rowStore;
    LocalVaultRepository& _localVaultRepository;
    TotpRepository& _totpRepository;
    VaultRepository& _vaultRepository;
    VaultKeyManager& _keyManager;
    SessionRecordOperations& _records;
    std::function<QCoro::Task<void>()> _refreshRecords;
    // The unopened count of the last report.
    int _reportedUnopened = 0;
};
