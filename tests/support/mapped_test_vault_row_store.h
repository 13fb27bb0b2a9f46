#pragma once

#include "core/repositories/vault_row_store.h"

#include <memory>

class MappedStoreInstance;

// Rows, id list and cursor in a named instance of an LMDB environment of the test's own
// (one per simulated device), with the stored layout of the product: "row:<id>" JSON texts,
// "_row_ids" and "_sync_cursor". A batch is one transaction.
class MappedTestVaultRowStore : public VaultRowStore
{
public:
    explicit MappedTestVaultRowStore(const QString& folder);

    QCoro::Task<QList<EncryptedVaultRow>> getAllRows() override;
    QCoro::Task<void> forEachRow(std::function<bool(EncryptedVaultRow&)> take) override;
    QCoro::Task<bool> hasRows() override;
    QCoro::Task<QList<EncryptedVaultRow>> getDirtyRows() override;
    QCoro::Task<std::optional<EncryptedVaultRow>> getRow(qint64 id) override;
    QCoro::Task<void> putRow(EncryptedVaultRow row) override;
    QCoro::Task<void> putRows(QList<EncryptedVaultRow> rows) override;
    QCoro::Task<void> deleteRow(qint64 id) override;
    QCoro::Task<void> clearAllRows() override;
    QCoro::Task<void> replaceAllRows(QList<EncryptedVaultRow> rows) override;
    QCoro::Task<qint64> readSyncCursor() override;
    QCoro::Task<void> saveSyncCursor(qint64 version) override;
    QCoro::Task<int> migrateLegacyRecordsIfNeeded(DeviceKeyProvider deviceKey, bool hasPendingLocalChanges,
                                                  bool isVaultEncrypted, std::shared_ptr<SecretBytes> masterKey,
                                                  QSet<qint64> syncedServerIds) override;

    std::optional<EncryptedVaultRow> row(qint64 id);
    QList<qint64> ids();
    qint64 cursor();

private:
    void writeIds(const QList<qint64>& ids);

    std::shared_ptr<MappedStoreInstance> _instance;
};
