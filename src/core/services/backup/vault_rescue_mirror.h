#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>

// The device-bound rescue copy of the vault. Both writes catch their own failures and answer
// whether a copy was written.
class VaultRescueMirror
{
public:
    virtual ~VaultRescueMirror() = default;

    virtual QCoro::Task<bool> syncRescueBackup(QList<TotpRecord> records) = 0;
    virtual QCoro::Task<bool> syncEncryptedRowsBackup(QList<EncryptedVaultRow> rows) = 0;
};
