#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class VaultUnlockOperations;

// The session operations behind the vault encryption tile: its state, switching encryption
// on and off, locking, and the unlock dialog's operations for the reset row. The session
// controller provides them; failures arrive as exceptions.
class VaultEncryptionOperations
{
public:
    virtual ~VaultEncryptionOperations() = default;

    // A user is signed in and its vault is end-to-end encrypted.
    virtual bool isVaultEncrypted() const = 0;
    virtual bool isVaultLocked() const = 0;

    // Seals the vault under a new master password; answers the recovery key, which nothing stores.
    virtual QCoro::Task<QString> enableVaultEncryption(QString masterPassword) = 0;
    // secret: the recovery key when useRecoveryKey, else the master password.
    virtual QCoro::Task<void> disableVaultEncryption(bool useRecoveryKey, QString secret) = 0;
    // Drops the master key from memory.
    virtual void lockVault() = 0;
    // What the unlock and recovery dialog runs on; owned by this object.
    virtual VaultUnlockOperations* unlockOperations() = 0;
};
