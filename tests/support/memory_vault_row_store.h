#pragma once

#include "core/repositories/vault_row_store.h"

#include <QHash>
#include <QList>

// Rows in memory, for coordinator tests: the same id-list order and cursor rules as the
// real store, plus counters of the writes a test may check.
class MemoryVaultRowStore : public VaultRowStore
{
public:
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

    // Synchronous views for assertions.
    std::optional<EncryptedVaultRow> row(qint64 id) const;
    QList<qint64> ids() const { return _ids; }
    qint64 cursor() const { return _cursor; }
    bool hasCursor() const { return _hasCursor; }

    int putRowsCalls = 0;
    // Every write fails (a full disk), leaving the rows as they were.
    bool failWrites = false;
    int migrateCalls = 0;

private:
    QList<qint64> _ids;
    QHash<qint64, EncryptedVaultRow> _rows;
    qint64 _cursor = 0;
    bool _hasCursor = false;
};
