#include "features/session/session_record_operations.h"

SessionRecordOperations::SessionRecordOperations(SessionController& session)
    : _session(session)
{
}

QCoro::Task<void> SessionRecordOperations::pushCreateBatchOrFallback(QList<TotpRecord> records,
                                                                     SessionController::BatchCreated onCreated,
                                                                     SessionController::BatchFailed onFailed)
{
    Q_UNUSED(records);
    Q_UNUSED(onCreated);
    Q_UNUSED(onFailed);
    co_return;
}

void SessionRecordOperations::scheduleNativePasskeySync()
{
}
