/*
 * Holds the sync state in public fields, which a test may set or read without a coroutine. No
 * method suspends, so each has done its work when the call returns.
 */
#pragma once

#include "core/services/sync/vault_sync_bookkeeping.h"

#include <optional>

// The sync bookkeeping in memory, for coordinator tests. (Reads return copies: QCoro moves
// from a non-const lvalue given to co_return.)
class MemoryVaultSyncBookkeeping : public VaultSyncBookkeeping
{
public:
    QCoro::Task<void> saveLastVaultUpdatedAt(qint64 version) override
    {
        lastVaultUpdatedAt = version;
        co_return;
    }
    QCoro::Task<void> setPendingLocalChanges(bool value) override
    {
        pending = value;
        co_return;
    }
    // A pending deletion counts as a change by itself: with id 7 in pendingDeleted this stays true
    // after setPendingLocalChanges(false), until clearPendingDeletedIds.
    QCoro::Task<bool> hasPendingLocalChanges() override { co_return pending || !pendingDeleted.isEmpty(); }
    QCoro::Task<QList<qint64>> readPendingDeletedIds() override { co_return QList<qint64>(pendingDeleted); }
    QCoro::Task<void> addPendingDeletedId(qint64 id) override
    {
        if (id > 0 && !pendingDeleted.contains(id))
            pendingDeleted.append(id);
        co_return;
    }
    QCoro::Task<void> clearPendingDeletedIds() override
    {
        pendingDeleted.clear();
        co_return;
    }
    // Replaces the whole set rather than adding to it, and drops ids that are not positive: 5, 0,
    // 5, -2 leaves only 5.
    QCoro::Task<void> saveSyncedServerIds(const QList<qint64>& ids) override
    {
        synced.clear();
        for (const qint64 id : ids) {
            if (id > 0)
                synced.insert(id);
        }
        co_return;
    }
    QCoro::Task<QSet<qint64>> readSyncedServerIds() override { co_return QSet<qint64>(synced); }

    std::optional<qint64> lastVaultUpdatedAt;
    bool pending = false;
    QList<qint64> pendingDeleted;
    QSet<qint64> synced;
};
