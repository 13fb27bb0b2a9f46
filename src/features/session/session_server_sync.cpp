#include "features/session/session_server_sync.h"

SessionServerSync::SessionServerSync(SessionController& session)
    : _session(session)
{
}

QCoro::Task<void> SessionServerSync::syncWithServer(bool force, bool isManual)
{
    Q_UNUSED(force);
    Q_UNUSED(isManual);
    co_return;
}

QCoro::Task<QList<TotpRecord>> SessionServerSync::mergeLocalRecordsToRemote(QList<TotpRecord> remote, bool isManual,
                                                                            QSet<qint64> remoteDeletedIds)
{
    Q_UNUSED(isManual);
    Q_UNUSED(remoteDeletedIds);
    co_return remote;
}

QCoro::Task<std::optional<QList<TotpRecord>>> SessionServerSync::resolveRemoteRecords(AuthUser me,
                                                                                      QList<TotpRecord> remote)
{
    Q_UNUSED(me);
    co_return remote;
}

QCoro::Task<void> SessionServerSync::startRealtimeIfNeeded()
{
    co_return;
}

void SessionServerSync::stopRealtime()
{
}

QCoro::Task<std::optional<AuthUser>> SessionServerSync::refreshSecurityAndUserFromServer()
{
    co_return _session.user();
}
