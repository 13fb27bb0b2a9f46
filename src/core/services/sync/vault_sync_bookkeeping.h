#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>

// The sync bookkeeping kept beside the rows (the sync keys of the local vault repository):
// the last vault version, the pending-changes flag, the server ids deleted while offline and
// the ids known to exist on the server.
class VaultSyncBookkeeping
{
public:
    virtual ~VaultSyncBookkeeping() = default;

    virtual QCoro::Task<void> saveLastVaultUpdatedAt(qint64 version) = 0;
    virtual QCoro::Task<void> setPendingLocalChanges(bool pending) = 0;
    // The flag, or any pending-deleted id.
    virtual QCoro::Task<bool> hasPendingLocalChanges() = 0;
    // In the order they were added.
    virtual QCoro::Task<QList<qint64>> readPendingDeletedIds() = 0;
    // Ignored unless id > 0.
    virtual QCoro::Task<void> addPendingDeletedId(qint64 id) = 0;
    virtual QCoro::Task<void> clearPendingDeletedIds() = 0;
    // Keeps the ids above 0.
    virtual QCoro::Task<void> saveSyncedServerIds(const QList<qint64>& ids) = 0;
    virtual QCoro::Task<QSet<qint64>> readSyncedServerIds() = 0;
};
