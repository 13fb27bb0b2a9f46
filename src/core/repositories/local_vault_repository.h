#pragma once

#include "core/models/auth_user.h"
#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>

#include <optional>

class AppStorage;

// The cached signed-in user, the sync bookkeeping and the legacy plaintext record cache.
// Reads never fail (defaults); writes fail only when AppStorage does.
class LocalVaultRepository
{
public:
    explicit LocalVaultRepository(AppStorage& storage);

    QCoro::Task<void> saveUser(AuthUser user);
    // None when absent, blank, not JSON or not an object.
    QCoro::Task<std::optional<AuthUser>> readUser();
    QCoro::Task<void> clearUser();

    // Writes the legacy cache, stamps the sync time and (not empty) refreshes the rescue copy.
    QCoro::Task<void> saveRecords(QList<TotpRecord> records);
    QCoro::Task<QList<TotpRecord>> readRecords();
    QCoro::Task<std::optional<QDateTime>> readLastSyncTime();

    QCoro::Task<void> saveLastVaultUpdatedAt(qint64 version);
    QCoro::Task<std::optional<qint64>> readLastVaultUpdatedAt();

    QCoro::Task<void> setPendingLocalChanges(bool pending);
    // The flag, or a non-empty pending-deleted set.
    QCoro::Task<bool> hasPendingLocalChanges();

    // Integer sets: unique ids in stored order.
    QCoro::Task<QList<qint64>> readPendingDeletedIds();
    QCoro::Task<void> addPendingDeletedId(qint64 id);
    QCoro::Task<void> clearPendingDeletedIds();
    QCoro::Task<void> saveSyncedServerIds(QList<qint64> ids);
    QCoro::Task<QList<qint64>> readSyncedServerIds();
    QCoro::Task<void> clearSyncedServerIds();

    // Every key above.
    QCoro::Task<void> clearVault();
    // Records and pending state only; keeps the user, the sync time and the vault version.
    QCoro::Task<void> clearRecordsOnly();

    static QList<qint64> parseIdSet(const std::optional<QString>& text);

private:
    QList<qint64> readSet(const QString& key);
    void writeSet(const QString& key, const QList<qint64>& ids);

    AppStorage& _storage;
};
