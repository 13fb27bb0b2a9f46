/*
 * Lets the sync work against the VaultSyncBookkeeping interface while LocalVaultRepository keeps
 * the data. The adapter has no state of its own, so changes made directly through the repository
 * are seen here at once.
 */
#pragma once

#include "core/services/sync/vault_sync_bookkeeping.h"

class LocalVaultRepository;

// The sync's bookkeeping in production: the sync keys of the local vault repository.
class LocalVaultSyncBookkeeping : public VaultSyncBookkeeping
{
public:
    explicit LocalVaultSyncBookkeeping(LocalVaultRepository& repository);

    QCoro::Task<void> saveLastVaultUpdatedAt(qint64 version) override;
    QCoro::Task<void> setPendingLocalChanges(bool pending) override;
    QCoro::Task<bool> hasPendingLocalChanges() override;
    QCoro::Task<QList<qint64>> readPendingDeletedIds() override;
    QCoro::Task<void> addPendingDeletedId(qint64 id) override;
    QCoro::Task<void> clearPendingDeletedIds() override;
    QCoro::Task<void> saveSyncedServerIds(const QList<qint64>& ids) override;
    QCoro::Task<QSet<qint64>> readSyncedServerIds() override;

private:
    // Not owned: the repository must outlive this object and the tasks it returns.
    LocalVaultRepository& _repository;
};
