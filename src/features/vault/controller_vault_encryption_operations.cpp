/*
 * Forwards each vault encryption request to the session controller. Nothing is cached here, so
 * both state questions are answered from the session at the moment they are asked.
 */
#include "features/vault/controller_vault_encryption_operations.h"

#include "features/session/session_controller.h"

bool ControllerVaultEncryptionOperations::isVaultEncrypted() const
{
    // With nobody signed in the optional is empty and the vault counts as not encrypted.
    const std::optional<AuthUser>& user = _session.user();
    return user && user->isVaultEncrypted;
}

bool ControllerVaultEncryptionOperations::isVaultLocked() const
{
    return _session.isVaultLocked();
}

QCoro::Task<QString> ControllerVaultEncryptionOperations::enableVaultEncryption(QString masterPassword)
{
    return _session.enableVaultEncryption(std::move(masterPassword));
}

QCoro::Task<void> ControllerVaultEncryptionOperations::disableVaultEncryption(bool useRecoveryKey, QString secret)
{
    return _session.disableVaultEncryption(useRecoveryKey, std::move(secret));
}

void ControllerVaultEncryptionOperations::lockVault()
{
    _session.lockVault();
}
