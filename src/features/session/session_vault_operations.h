#pragma once

#include "core/models/vault_security_info_model.h"
#include "features/session/session_controller.h"

#include <optional>


// The session's vault encryption, unlock and recovery operations. None runs in the busy
// wrapper and none clears errorMessage: failures reach the calling dialog as they are.
class SessionVaultOperations
{
public:
    explicit SessionVaultOperations(SessionController& session);

    // Answers the new recovery key (29 characters); nothing keeps it.
    QCoro::Task<QString> enableVaultEncryption(QString masterPassword);
    // secret: the recovery key when useRecoveryKey, else the master password.
    QCoro::Task<void> disableVaultEncryption(bool useRecoveryKey, QString secret);
    QCoro::Task<bool> unlockVaultWithPassword(QString masterPassword);
    QCoro::Task<bool> tryUnlockVaultWithBiometrics();
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey);

    QCoro::Task<bool> finishBiometricUnlock();
    // See SessionController::_proveHeldVaultKey.
    QCoro::Task<void> proveHeldKey(bool askServer);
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

    SessionController& _session;
};
