#pragma once

#include "core/models/totp_record.h"
#include "core/services/sync/vault_health_service.h"

#include <QCoro/QCoroTask>
#include <QList>

// The health check and the repair the vault health dialog runs.
class VaultHealthOperations
{
public:
    virtual ~VaultHealthOperations() = default;

    // Never fails.
    virtual QCoro::Task<VaultHealthReport> examine(bool vaultEncrypted, bool zh, QList<TotpRecord> records) = 0;
    // What the repair came to; never fails.
    virtual QCoro::Task<VaultSelfHealOutcome> selfHeal(QList<TotpRecord> records) = 0;
};
