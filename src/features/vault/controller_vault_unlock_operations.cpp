/*
 * Passes the unlock dialog's three requests to the session controller. No method here is a
 * coroutine: the controller's task is returned unawaited, so its result or exception reaches
 * whoever awaits it.
 */
#include "features/vault/controller_vault_unlock_operations.h"

#include "features/session/session_controller.h"

QCoro::Task<bool> ControllerVaultUnlockOperations::unlockVaultWithPassword(QString password)
{
    return _session.unlockVaultWithPassword(std::move(password));
}

QCoro::Task<bool> ControllerVaultUnlockOperations::tryUnlockVaultWithBiometrics()
{
    return _session.tryUnlockVaultWithBiometrics();
}

QCoro::Task<void> ControllerVaultUnlockOperations::resetVaultPasswordWithRecoveryKey(QString newPassword,
                                                                                     QString recoveryKey)
{
    return _session.resetVaultPasswordWithRecoveryKey(std::move(newPassword), std::move(recoveryKey));
}
