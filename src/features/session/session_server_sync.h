#pragma once

#include "core/models/auth_user.h"
#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/models/unified_ready_event.h"
#include "core/models/unified_vault_changed_event.h"
#include "core/services/sync/vault_sync_coordinator.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class AuthRepository;
class LocalVaultRepository;
class VaultRowStore;
class QObject;
class SessionHandOver;
class SessionNotifier;
class SessionRecordOperations;
class SessionVaultOperations;
class TotpRepository;
class UnifiedRealtimeClient;
class VaultKeyManager;
struct SessionState;

// The session's server sync: the quick check, the delta and full paths, the two-way merge and
// the event stream. One sync runs at a time (isSyncing); syncs asked for meanwhile make one
// more sync run once it ends.
class SessionServerSync
{
public:
    // The least time between two syncs started by returns to the foreground.
    static constexpr qint64 resumeSyncIntervalMs = 10000;

    // What the sync reaches besides the session's state.
    struct Collaborators
    {
        SessionNotifier& notifier;
        // The session object: the event stream's listeners live as long as it does.
        QObject& owner;
        // The local clock.
        std::function<QDateTime()> now;
        VaultSyncCoordinator& coordinator;
        VaultRowStore& rowStore;
        LocalVaultRepository& localVaultRepository;
        AuthRepository& authRepository;
        TotpRepository& totpRepository;
        std::shared_ptr<ApiClient> apiClient;
        VaultKeyManager& keyManager;
        UnifiedRealtimeClient& realtime;
        SessionRecordOperations& records;
        SessionVaultOperations& vault;
        SessionHandOver& handOver;
    };

    SessionServerSync(SessionState& state, Collaborators with);

    // The manual refresh, inside the busy wrapper. Signed out it fails, asking for a sign-in.
    QCoro::Task<void> refreshRecords();
    // The foreground hook's sync, at most once per resumeSyncIntervalMs.
    QCoro::Task<void> syncOnResume();

    // Never fails: every failure ends as the offline state (a 401 also signs out locally).
    QCoro::Task<void> syncWithServer(bool force = false, bool isManual = false);
    // The last step of a sign-in: the account's list, merged with the device's records (which
    // the hand-over has made the device's own) or taken as it is, becomes the stored vault.
    QCoro::Task<void> takeAccountsRecords(AuthUser user, bool mergeDevicesRecords);

    QCoro::Task<void> startRealtimeIfNeeded();
    void stopRealtime();
    // Whether this session listens to the event stream.
    bool realtimeStarted() const { return _realtimeStarted; }
    // The server no longer takes the session (a 401): signed out on this device only, the
    // records kept as the hand-over says; what the device shows is what a start signed out
    // shows.
    QCoro::Task<void> signOutLocally();

private:
    // None when the vault was unlocked or locked since the sync began (nothing merged, nothing
    // sent): the records in memory no longer stand for the stored rows the sync started from.
    QCoro::Task<std::optional<QList<TotpRecord>>> mergeLocalRecordsToRemote(QList<TotpRecord> remote,
                                                                            bool isManual = false,
                                                                            QSet<qint64> remoteDeletedIds = {});
    // What the stored rows looked like, to tell the rows written since apart.
    using RowSnapshot = QHash<qint64, EncryptedVaultRow::Mark>;

    // Stores the records a merge gave as the whole vault (clean rows under `syncVersion`),
    // except what must survive the replace: records whose creation or update the server
    // refused in the last merge stay local changes (dirty rows for the next push), and rows
    // written or removed since `before` was taken (a save, a delete or an applied event while
    // the server was asked) keep what they say now. False, with nothing stored, when the
    // vault was unlocked or locked since the sync began.
    QCoro::Task<bool> storeMergedRecords(QList<TotpRecord> kept, std::optional<qint64> syncVersion,
                                         RowSnapshot before);
    QCoro::Task<RowSnapshot> rowsSnapshot();

    QCoro::Task<std::optional<QList<TotpRecord>>> resolveRemoteRecords(AuthUser me, QList<TotpRecord> remote);
    // The vault version a device has read with a list of the server's records: the newest
    // record the list holds, or the version a check gave before the list was read, whichever
    // is later. None when neither is above 0. Never what the device uploaded after the read,
    // which may lie past another device's change it has not read.
    static std::optional<qint64> readVersionOf(const QList<TotpRecord>& listed, std::optional<qint64> checkedBefore);
    QCoro::Task<std::optional<QList<TotpRecord>>> decryptRemoteRecordsOrLock(QList<TotpRecord> remote);
    static bool hasEncryptedEnvelopes(const QList<TotpRecord>& records);

    // The stream's sign-in was refused: signed out locally, as on a 401 during a sync.
    QCoro::Task<void> handleRealtimeRefused();
    // The vault opened silently with the device's copy of the key, its rows read before it is
    // said to be open; false when there is no copy, it is refused or it opens nothing.
    QCoro::Task<bool> openWithTheDevicesCopy();
    QCoro::Task<void> handleRealtimeReadyEvent(UnifiedReadyEvent event);
    QCoro::Task<void> handleRealtimeVaultEvent(UnifiedVaultChangedEvent event);
    QCoro::Task<VaultSyncOutcome> runIncrementalSyncFromCoordinator();
    QCoro::Task<std::optional<AuthUser>> refreshSecurityAndUserFromServer();

    // The steps between "syncing" and the end of a sync; failures reach the caller.
    QCoro::Task<void> runSync(bool force, bool isManual);
    QCoro::Task<void> runFullSync(const AuthUser& me, bool isManual, std::optional<qint64> checkedVersion,
                                  QSet<qint64> deleted);
    QCoro::Task<qint64> readSince();
    // Starts a handler of an event without waiting for it; it catches its own failures.
    void startDetached(std::function<QCoro::Task<void>()> handler);

    SessionState& _state;
    SessionNotifier& _notifier;
    QObject& _owner;
    std::function<QDateTime()> _now;
    VaultSyncCoordinator& _coordinator;
    VaultRowStore& _rowStore;
    LocalVaultRepository& _localVaultRepository;
    AuthRepository& _authRepository;
    TotpRepository& _totpRepository;
    std::shared_ptr<ApiClient> _apiClient;
    VaultKeyManager& _keyManager;
    UnifiedRealtimeClient& _realtime;
    SessionRecordOperations& _records;
    SessionVaultOperations& _vault;
    SessionHandOver& _handOver;

    bool _realtimeStarted = false;
    QMetaObject::Connection _vaultSubscription;
    QMetaObject::Connection _readySubscription;
    QMetaObject::Connection _refusedSubscription;
    std::optional<QDateTime> _lastResumeSyncAt;
    // What the last merge could not get to the server, for storeMergedRecords.
    QList<TotpRecord> _refusedCreates;
    QList<TotpRecord> _refusedUpdates;
    // Local ids the merge created on the server; their temporary rows are replaced by the
    // server's records.
    QSet<qint64> _createdByMerge;
    // A sync was asked for while one ran: what it was asked for (an event's change) may be
    // newer than what the running one read.
    bool _syncAgain = false;
    // The records in memory as the running sync or sign-in began to read them.
    quint64 _mergeEpoch = 0;
};
