#pragma once

#include "core/services/backup/vault_rescue_mirror.h"

// Counts the rescue-copy refreshes a test starts.
class RecordingRescueMirror : public VaultRescueMirror
{
public:
    QCoro::Task<bool> syncRescueBackup(QList<TotpRecord> records) override
    {
        plainCopies.append(int(records.size()));
        co_return false;
    }
    QCoro::Task<bool> syncEncryptedRowsBackup(QList<EncryptedVaultRow> rows) override
    {
        sealedCopies.append(int(rows.size()));
        co_return false;
    }

    QList<int> plainCopies;  // record count of each plaintext copy
    QList<int> sealedCopies; // row count of each sealed copy
};
