/*
 * Passes the sync's bookkeeping calls on to LocalVaultRepository, which holds the state. Most
 * methods are plain functions that return the repository's task as it is; only readSyncedServerIds
 * is a coroutine, because it has to change the result.
 */
#include "core/repositories/local_vault_sync_bookkeeping.h"

#include "core/repositories/local_vault_repository.h"

LocalVaultSyncBookkeeping::LocalVaultSyncBookkeeping(LocalVaultRepository& repository)
    : _repository(repository)
{
}

QCoro::Task<void> LocalVaultSyncBookkeeping::saveLastVaultUpdatedAt(qint64 version)
{
    return _repository.saveLastVaultUpdatedAt(version);
}

QCoro::Task<void> LocalVaultSyncBookkeeping::setPendingLocalChanges(bool pending)
{
    return _repository.setPendingLocalChanges(pending);
}

QCoro::Task<bool> LocalVaultSyncBookkeeping::hasPendingLocalChanges()
{
    return _repository.hasPendingLocalChanges();
}

QCoro::Task<QList<qint64>> LocalVaultSyncBookkeeping::readPendingDeletedIds()
{
    return _repository.readPendingDeletedIds();
}

QCoro::Task<void> LocalVaultSyncBookkeeping::addPendingDeletedId(qint64 id)
{
    return _repository.addPendingDeletedId(id);
}

QCoro::Task<void> LocalVaultSyncBookkeeping::clearPendingDeletedIds()
{
    return _repository.clearPendingDeletedIds();
}

QCoro::Task<void> LocalVaultSyncBookkeeping::saveSyncedServerIds(const QList<qint64>& ids)
{
    // The repository takes the list by value, so its task does not depend on the caller's
    // reference.
    return _repository.saveSyncedServerIds(ids);
}

QCoro::Task<QSet<qint64>> LocalVaultSyncBookkeeping::readSyncedServerIds()
{
    // The set gives quick membership tests but loses the stored order.
    const QList<qint64> ids = co_await _repository.readSyncedServerIds();
    co_return QSet<qint64>(ids.begin(), ids.end());
}
