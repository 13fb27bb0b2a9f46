#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

// The local home of the vault: one sealed row per record id, plus the sync cursor.
class VaultRowStore
{
public:
    using DeviceKeyProvider = std::function<QCoro::Task<SecretBytes>()>;

    virtual ~VaultRowStore() = default;

    virtual QCoro::Task<QList<EncryptedVaultRow>> getAllRows() = 0;
    // The rows of getAllRows in the same order, handed to take one at a time so that the
    // caller need not hold them all; stops when take answers false.
    virtual QCoro::Task<void> forEachRow(std::function<bool(EncryptedVaultRow&)> take) = 0;
    // Whether getAllRows would answer any row, without reading them all.
    virtual QCoro::Task<bool> hasRows() = 0;
    virtual QCoro::Task<QList<EncryptedVaultRow>> getDirtyRows() = 0;
    virtual QCoro::Task<std::optional<EncryptedVaultRow>> getRow(qint64 id) = 0;
    virtual QCoro::Task<void> putRow(EncryptedVaultRow row) = 0;
    virtual QCoro::Task<void> putRows(QList<EncryptedVaultRow> rows) = 0;
    virtual QCoro::Task<void> deleteRow(qint64 id) = 0;
    virtual QCoro::Task<void> clearAllRows() = 0;
    // clearAllRows and putRows (rows) as one change: a crash or a failed write leaves either
    // the rows before or exactly these, never a mix and never none.
    virtual QCoro::Task<void> replaceAllRows(QList<EncryptedVaultRow> rows) = 0;
    virtual QCoro::Task<qint64> readSyncCursor() = 0;
    virtual QCoro::Task<void> saveSyncCursor(qint64 cursor) = 0;
    // Seals the legacy plaintext record cache into rows; answers the number written.
    virtual QCoro::Task<int> migrateLegacyRecordsIfNeeded(DeviceKeyProvider deviceKey, bool hasPendingLocalChanges,
                                                          bool vaultEncrypted, std::shared_ptr<SecretBytes> masterKey,
                                                          QSet<qint64> syncedServerIds) = 0;
};
