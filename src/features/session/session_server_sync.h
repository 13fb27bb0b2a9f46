#pragma once

#include "features/session/session_controller.h"

// The session's server sync: the quick check, the delta and full paths, the two-way merge and the event stream.
class SessionServerSync
{
public:
    explicit SessionServerSync(SessionController& session);

    QCoro::Task<void> syncWithServer(bool force, bool isManual);
    QCoro::Task<QList<TotpRecord>> mergeLocalRecordsToRemote(QList<TotpRecord> remote, bool isManual,
                                                             QSet<qint64> remoteDeletedIds);
    QCoro::Task<std::optional<QList<TotpRecord>>> resolveRemoteRecords(AuthUser me, QList<TotpRecord> remote);
    QCoro::Task<void> startRealtimeIfNeeded();
    void stopRealtime();
    QCoro::Task<std::optional<AuthUser>> refreshSecurityAndUserFromServer();

private:
    SessionController& _session;
};
