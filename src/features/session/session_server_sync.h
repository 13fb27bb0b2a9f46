#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/unified_ready_event.h"
#include "core/models/unified_vault_changed_event.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "features/session/session_controller.h"

#include <QHash>

// The session's server sync: the quick check, the delta and full paths, the two-way merge and
// the event stream. One sync runs at a time (isSyncing); syncs asked for meanwhile make one
// more sync run once it ends.
class SessionServerSync
{
public:
    // The least time between two syncs started by returns to the foreground.
    static constexpr qint64 resumeSyncIntervalMs = 10000;

    explicit SessionServerSync(SessionController& session);

    // The manual refresh, inside the busy wrapper.
    QCoro::Task<void> refreshRecords();
    // The foreground hook's sync, at most once per resumeSyncIntervalMs.
    QCoro::Task<void> syncOnResume();

    // Never fails: every failure ends as the offline state (a 401 also signs out locally).
    QCoro::Task<void> syncWithServer(bool force, bool isManual);
    QCoro::Task<QList<TotpRecord>> mergeLocalRecordsToRemote(QList<TotpRecord> remote, bool isManual,
                                                             QSet<qint64> remoteDeletedIds);
    // What the stored rows looked like, to tell the rows written since apart.
    using RowSnapshot = QHash<qint64, EncryptedVaultRow::Mark>;

    // Stores the records a merge gave as the whole vault (clean rows under `syncVersion`),
    // except what must survive the replace: records whose creation or update the server
    // refused in the last merge stay local changes (dirty rows for the next push), and rows
    // written or removed since `before` was taken (a save, a delete or an applied event while
    // the server was asked) keep what they say now.
    QCoro::Task<void> storeMergedRecords(QList<TotpRecord> kept, std::optional<qint64> syncVersion,
                                         RowSnapshot before);
    QCoro::Task<RowSnapshot> rowsSnapshot();

    QCoro::Task<std::optional<QList<TotpRecord>>> resolveRemoteRecords(AuthUser me, QList<TotpRecord> remote);
    QCoro::Task<std::optional<QList<TotpRecord>>> decryptRemoteRecordsOrLock(QList<TotpRecord> remote);
    static bool hasEncryptedEnvelopes(const QList<TotpRecord>& records);

    QCoro::Task<void> startRealtimeIfNeeded();
    void stopRealtime();
    QCoro::Task<void> handleRealtimeReadyEvent(UnifiedReadyEvent event);
    QCoro::Task<void> handleRealtimeVaultEvent(UnifiedVaultChangedEvent event);
    QCoro::Task<VaultSyncOutcome> runIncrementalSyncFromCoordinator();
    QCoro::Task<std::optional<AuthUser>> refreshSecurityAndUserFromServer();

private:
    // The steps between "syncing" and the end of a sync; failures reach the caller.
    QCoro::Task<void> runSync(bool force, bool isManual);
    QCoro::Task<void> runFullSync(const AuthUser& me, bool isManual, bool checkDone, QSet<qint64> deleted);
    QCoro::Task<void> signOutLocally();
    QCoro::Task<qint64> readSince();
    // Starts a handler of an event without waiting for it; it catches its own failures.
    void startDetached(std::function<QCoro::Task<void>()> handler);

    SessionController& _session;
    // What the last merge could not get to the server, for storeMergedRecords.
    QList<TotpRecord> _refusedCreates;
    QList<TotpRecord> _refusedUpdates;
    // Local ids the merge created on the server; their temporary rows are replaced by the
    // server's records.
    QSet<qint64> _createdByMerge;
    // A sync was asked for while one ran: what it was asked for (an event's change) may be
    // newer than what the running one read.
    bool _syncAgain = false;
};
