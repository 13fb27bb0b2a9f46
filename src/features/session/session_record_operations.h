#pragma once

#include "features/session/session_controller.h"

// The session's record operations, the rescue copy and the passkey snapshot.
class SessionRecordOperations
{
public:
    explicit SessionRecordOperations(SessionController& session);

    QCoro::Task<void> pushCreateBatchOrFallback(QList<TotpRecord> records, SessionController::BatchCreated onCreated,
                                                SessionController::BatchFailed onFailed);
    void scheduleNativePasskeySync();

private:
    SessionController& _session;
};
