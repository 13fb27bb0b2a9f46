#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

// The local home of the vault: one sealed row per record id plus the sync cursor (the last
// server vault version applied here). Only getDirtyRows and the legacy drain may suspend;
// every other operation runs to its end without yielding, so two never interleave.
class VaultRowStore
{
public:
    // Answers the 32-byte device row key.
    using DeviceKeyProvider = std::function<QCoro::Task<SecretBytes>()>;

    virtual ~VaultRowStore() = default;

    // In the order the ids were first stored.
    virtual QCoro::Task<QList<EncryptedVaultRow>> getAllRows() = 0;
    virtual QCoro::Task<QList<EncryptedVaultRow>> getDirtyRows() = 0;
    // None when missing, blank or unreadable.
    virtual QCoro::Task<std::optional<EncryptedVaultRow>> getRow(qint64 id) = 0;
    virtual QCoro::Task<void> putRow(const EncryptedVaultRow& row) = 0;
    // One batch: the store is synced once at the end.
    virtual QCoro::Task<void> putRows(const QList<EncryptedVaultRow>& rows) = 0;
    virtual QCoro::Task<void> deleteRow(qint64 id) = 0;
    // Every row and the sync cursor.
    virtual QCoro::Task<void> clearAllRows() = 0;
    // 0 when never saved.
    virtual QCoro::Task<qint64> readSyncCursor() = 0;
    virtual QCoro::Task<void> saveSyncCursor(qint64 version) = 0;
    // Drains the legacy plaintext record cache into rows; answers the number written. The
    // master key is null while the vault is locked or not end-to-end encrypted.
    virtual QCoro::Task<int> migrateLegacyRecordsIfNeeded(DeviceKeyProvider deviceKey, bool hasPendingLocalChanges,
                                                          bool isVaultEncrypted, const SecretBytes* masterKey,
                                                          QSet<qint64> syncedServerIds) = 0;
};
