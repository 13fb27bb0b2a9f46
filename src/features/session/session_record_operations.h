#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

class VaultRowStore;
class NativePasskeyBridge;
class RescueBackupService;
class SessionNotifier;
class TotpRepository;
class VaultKeyManager;
class VaultSyncCoordinator;
struct SessionState;

// The session's record operations, the rescue copy and the passkey snapshot. Every write is
// local-first through the sync coordinator; the outcome decides the offline flag.
class SessionRecordOperations
{
public:
    static constexpr const char* rescuePromptDismissedKey = "has_dismissed_rescue_prompt_v2";
    // Records sent in one group by a folder rename.
    static constexpr int renameGroupSize = 5;

    using BatchCreated = std::function<void(const TotpRecord& local, const TotpRecord& kept)>;
    using BatchFailed = std::function<void(int position, const TotpRecord& local)>;
    // Shows the cold-start rescue prompt and completes when it closes.
    using RescuePromptPresenter = std::function<QCoro::Task<void>()>;

    // What the operations reach besides the session's state.
    struct Collaborators
    {
        SessionNotifier& notifier;
        // The local clock.
        std::function<QDateTime()> now;
        VaultSyncCoordinator& coordinator;
        VaultRowStore& rowStore;
        TotpRepository& totpRepository;
        VaultKeyManager& keyManager;
        RescueBackupService& rescue;
        NativePasskeyBridge& passkeyBridge;
    };

    SessionRecordOperations(SessionState& state, Collaborators with);

    QCoro::Task<void> saveRecord(TotpRecord record);
    // The same, answering the record as kept (a new record with the id it was given).
    QCoro::Task<TotpRecord> storeRecord(TotpRecord record);
    QCoro::Task<void> deleteRecord(qint64 id);
    QCoro::Task<void> toggleFavoriteRecord(qint64 id);
    QCoro::Task<void> archiveRecord(qint64 id);
    QCoro::Task<void> unarchiveRecord(qint64 id);
    QCoro::Task<void> renameFolder(QString oldName, QString newName);
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge);

    // Creates the records on the server, in one batch when there are several, else (or when
    // the batch fails) one by one; onCreated gets each created record as kept, onFailed each
    // one the server did not take.
    QCoro::Task<void> pushCreateBatchOrFallback(QList<TotpRecord> records, BatchCreated onCreated,
                                                BatchFailed onFailed = {});

    QCoro::Task<bool> restoreFromFixedRescueBackup();
    QCoro::Task<bool> restoreFromSystemBackupFile();
    QCoro::Task<std::optional<bool>> restoreFromRescueFile(QString text);
    void dismissRescueBackupPrompt();
    QCoro::Task<void> checkRescueBackupOnColdStart(RescuePromptPresenter showPrompt, std::function<bool()> stillShown);

    QCoro::Task<void> drainNativePasskeyEvents();
    // Hands the passkey bridge a fresh snapshot of the active records; not during the bootstrap.
    void scheduleNativePasskeySync();

private:
    bool signedIn() const;
    // Saves upload only while the held key is the vault's known one (not after a re-key
    // elsewhere that the server has not yet confirmed); otherwise they stay local changes.
    bool uploadsSaves() const;
    // The offline flag after a write: a session with no user is always offline.
    void noteServerStep(bool wentOffline);
    // The server form of a record (sealed for an encrypted vault; none while its key is not
    // held) and the record to keep from the server's answer to an upload.
    std::optional<TotpRecord> encodeForRemote(const TotpRecord& record);
    TotpRecord restoreFromRemoteResponse(const TotpRecord& remote, const TotpRecord& local);
    // Saves a copy of the record with that id, changed by change; nothing when it is absent.
    QCoro::Task<void> saveChangedCopy(qint64 id, std::function<void(const TotpRecord&, TotpRecordChanges&)> change);
    QCoro::Task<void> importInBusyWrapper(QList<TotpRecord> records, bool merge, int& count);
    // Writes restored rescue records; false when nothing was written.
    QCoro::Task<bool> applyRescueRecords(QList<TotpRecord> records);
    // A temporary id of the form now-in-microseconds + position that no record in taken has.
    static qint64 temporaryId(qint64 nowMicros, int position, QSet<qint64>& taken);

    SessionState& _state;
    SessionNotifier& _notifier;
    std::function<QDateTime()> _now;
    VaultSyncCoordinator& _coordinator;
    VaultRowStore& _rowStore;
    TotpRepository& _totpRepository;
    VaultKeyManager& _keyManager;
    RescueBackupService& _rescue;
    NativePasskeyBridge& _passkeyBridge;
    // The cold-start rescue prompt has been considered in this run.
    bool _rescuePromptChecked = false;
};
