#pragma once

#include "core/repositories/vault_row_store.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AppStorage;
class MappedStoreInstance;

// The row store in its own instance "qd_vault_rows_v1" of the memory-mapped store; when that
// store does not back AppStorage, the same keys prefixed with "vrow:" live in AppStorage.
// Keys: "row:<id>" (row JSON), "_row_ids" (JSON array, the index), "_sync_cursor" (integer).
// Every change reads and writes the index in the same transaction as the rows, so two
// processes on one store cannot drop each other's ids. An index that is present but cannot
// be read is rebuilt from the row keys, never replaced by a shorter one.
class MmkvVaultRowStore : public VaultRowStore
{
public:
    explicit MmkvVaultRowStore(AppStorage& storage);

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
    QCoro::Task<void> saveSyncCursor(qint64 cursor) override;
    QCoro::Task<int> migrateLegacyRecordsIfNeeded(DeviceKeyProvider deviceKey, bool hasPendingLocalChanges, bool vaultEncrypted,
                                                  std::shared_ptr<SecretBytes> masterKey, QSet<qint64> syncedServerIds) override;

    // Synchronous reads, for the load path and the benchmark.
    QList<EncryptedVaultRow> readAllRows();
    static bool isServerId(qint64 id) { return id > 0 && id < 1000000000000LL; }
    // The id list as stored: numeric entries only, truncated.
    static QList<qint64> parseIdList(const std::optional<QString>& text);
    // One stored row; none when blank, not JSON, not an object or of the wrong kinds.
    static std::optional<EncryptedVaultRow> parseRow(const std::optional<QString>& text);
    // The same from the stored UTF-8 bytes.
    static std::optional<EncryptedVaultRow> parseRowUtf8(QByteArrayView utf8);

    class Keys;
    // The index as last read or written: the exact stored text and what it reads as, so an
    // unchanged index is compared, not parsed again.
    struct IndexMemo
    {
        QByteArray text;
        QList<qint64> ids;
        QSet<qint64> idSet;
        // The text is what writing the ids gives, so one more id can be appended to it.
        bool canonical = false;
    };

    // From this many rows on, putRows writes on a worker thread.
    static constexpr qsizetype offThreadRowCount = 256;

private:
    MappedStoreInstance* ownInstance();
    std::optional<QString> readText(const QString& key);
    QList<qint64> readIds();
    void writeRows(const QList<EncryptedVaultRow>& rows);
    static std::vector<std::pair<QString, QString>> rowEntries(const QList<EncryptedVaultRow>& rows);
    static void putEntries(Keys& keys, IndexMemo& memo, const QList<EncryptedVaultRow>& rows,
                           const std::vector<std::pair<QString, QString>>& entries);
    // prepare, then the body in one transaction, on a worker thread (own instance); here in
    // the fallback. The body may run more than once (the map grew), prepare runs once.
    QCoro::Task<void> transactOffThread(std::function<void()> prepare, std::function<void(Keys&, IndexMemo&)> body);
    // Every row that reads, in index order, one at a time, until take answers false.
    void visitRows(const std::function<bool(EncryptedVaultRow&)>& take);
    // Runs the body over the keys in one transaction (own instance) or one batch (fallback).
    void transact(const std::function<void(Keys&)>& body);

    AppStorage& _storage;
    std::shared_ptr<MappedStoreInstance> _instance;
    IndexMemo _index;
};
