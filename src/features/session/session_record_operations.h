#pragma once

#include "features/session/session_controller.h"

// The session's record operations, the rescue copy and the passkey snapshot. Every write is
// local-first through the sync coordinator; the outcome decides the offline flag.
class SessionRecordOperations
{
public:
    static constexpr const char* rescuePromptDismissedKey = "has_dismissed_rescue_prompt_v2";
    // Records sent in one group by a folder rename.
    static constexpr int renameGroupSize = 5;
    // An import hands the event loop a turn after this many records of each step.
    static constexpr int importYieldGroup = 1000;

    explicit SessionRecordOperations(SessionController& session);

    QCoro::Task<void> saveRecord(TotpRecord record);
    // The same, answering the record as kept (a new record with the id it was given).
    QCoro::Task<TotpRecord> storeRecord(TotpRecord record);
    QCoro::Task<void> deleteRecord(qint64 id);
    QCoro::Task<void> toggleFavoriteRecord(qint64 id);
    QCoro::Task<void> archiveRecord(qint64 id);
    QCoro::Task<void> unarchiveRecord(qint64 id);
    QCoro::Task<void> renameFolder(QString oldName, QString newName);
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge);

    QCoro::Task<void> pushCreateBatchOrFallback(QList<TotpRecord> records, SessionController::BatchCreated onCreated,
                                                SessionController::BatchFailed onFailed);
    std::optional<TotpRecord> encodeForRemote(const TotpRecord& record);
    TotpRecord restoreFromRemoteResponse(const TotpRecord& remote, const TotpRecord& local);

    QCoro::Task<bool> restoreFromFixedRescueBackup();
    QCoro::Task<bool> restoreFromSystemBackupFile();
    void dismissRescueBackupPrompt();
    QCoro::Task<void> checkRescueBackupOnColdStart(SessionController::RescuePromptPresenter showPrompt,
                                                   std::function<bool()> stillShown);

    QCoro::Task<void> drainNativePasskeyEvents();
    void scheduleNativePasskeySync();

private:
    bool signedIn() const { return _session._state.user.has_value(); }
    // Saves upload only while the held key is the vault's known one (not after a re-key
    // elsewhere that the server has not yet confirmed); otherwise they stay local changes.
    bool uploadsSaves() const { return signedIn() && !_session._state.vaultParamsUnconfirmed; }
    // Saves a copy of the record with that id, changed by change; nothing when it is absent.
    QCoro::Task<void> saveChangedCopy(qint64 id, std::function<void(const TotpRecord&, TotpRecordChanges&)> change);
    QCoro::Task<void> importInBusyWrapper(QList<TotpRecord> records, bool merge, int& count);
    // Writes restored rescue records; false when nothing was written.
    QCoro::Task<bool> applyRescueRecords(QList<TotpRecord> records);
    // A temporary id of the form now-in-microseconds + position that no record in taken has.
    static qint64 temporaryId(qint64 nowMicros, int position, QSet<qint64>& taken);

    SessionController& _session;
};
