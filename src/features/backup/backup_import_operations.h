#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>

// What the import of one of this app's backup files asks of the session. The settings page's
// and the empty home's operations provide it; tests use fakes.
class BackupImportOperations
{
public:
    virtual ~BackupImportOperations() = default;
    // The number of records added; failures pass to the caller.
    virtual QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge) = 0;
};
