#pragma once

#include "features/vault/vault_health_operations.h"

#include <memory>

class RescueBackupService;
class SessionController;

// The health check over the app's own rescue copy, master key and crash-report breadcrumbs.
// The session's key manager answers whether an encrypted vault is open.
class ControllerVaultHealthOperations : public VaultHealthOperations
{
public:
    // `rescueBackup`: the app's own rescue copy the check reads and rewrites.
    ControllerVaultHealthOperations(SessionController& session, RescueBackupService& rescueBackup);

    QCoro::Task<VaultHealthReport> examine(bool vaultEncrypted, bool zh, QList<TotpRecord> records) override;
    QCoro::Task<VaultSelfHealOutcome> selfHeal(QList<TotpRecord> records) override;

private:
    // Shared with running checks, which may outlive this object when the dialog closes.
    std::shared_ptr<const VaultHealthService> _service;
};
