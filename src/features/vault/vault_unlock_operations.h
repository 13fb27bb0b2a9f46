#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The session operations the vault unlock dialog runs. The session controller provides
// them; failures arrive as exceptions (ApiException for the ones worded for the user).
class VaultUnlockOperations
{
public:
    virtual ~VaultUnlockOperations() = default;

    // True when the password opened the vault.
    virtual QCoro::Task<bool> unlockVaultWithPassword(QString password) = 0;
    // True when the device-bound key (or the system prompt) opened the vault.
    virtual QCoro::Task<bool> tryUnlockVaultWithBiometrics() = 0;
    // Sets a new master password with the recovery key and opens the vault.
    virtual QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey) = 0;
};
