#pragma once

#include "features/vault/vault_unlock_operations.h"

class SessionController;

// The unlock dialog's operations, run by the session controller. Each call hands back the
// controller's own task, so an operation still completes after the dialog and this object
// are gone.
class ControllerVaultUnlockOperations : public VaultUnlockOperations
{
public:
    explicit ControllerVaultUnlockOperations(SessionController& session) : _session(session) {}

    QCoro::Task<bool> unlockVaultWithPassword(QString password) override;
    QCoro::Task<bool> tryUnlockVaultWithBiometrics() override;
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey) override;

private:
    SessionController& _session;
};
