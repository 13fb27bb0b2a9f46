#pragma once

#include "features/vault/controller_vault_unlock_operations.h"
#include "features/vault/vault_encryption_operations.h"

class SessionController;

// The vault encryption dialogs' operations, run by the session controller. Each call hands
// back the controller's own task, so an operation still completes after the dialog and this
// object are gone.
class ControllerVaultEncryptionOperations : public VaultEncryptionOperations
{
public:
    explicit ControllerVaultEncryptionOperations(SessionController& session) : _session(session), _unlock(session) {}

    bool isVaultEncrypted() const override;
    bool isVaultLocked() const override;
    QCoro::Task<QString> enableVaultEncryption(QString masterPassword) override;
    QCoro::Task<void> disableVaultEncryption(bool useRecoveryKey, QString secret) override;
    void lockVault() override;
    VaultUnlockOperations* unlockOperations() override { return &_unlock; }

private:
    SessionController& _session;
    ControllerVaultUnlockOperations _unlock;
};
