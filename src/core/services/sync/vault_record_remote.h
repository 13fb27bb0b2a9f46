#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

// The server's record endpoints the sync needs. Failures are thrown as ApiException (the
// status tells a missing record, 404 or 410, from anything else).
class VaultRecordRemote
{
public:
    virtual ~VaultRecordRemote() = default;

    // POST: the stored record with its server id, sync version and times.
    virtual QCoro::Task<TotpRecord> createRecord(const TotpRecord& record) = 0;
    // PUT under the record's id.
    virtual QCoro::Task<TotpRecord> updateRecord(const TotpRecord& record) = 0;
    // DELETE: the vault version after the deletion, when the server gives one.
    virtual QCoro::Task<std::optional<qint64>> deleteRecord(qint64 id) = 0;
    // GET: none when the answer carries no record.
    virtual QCoro::Task<std::optional<TotpRecord>> getRecord(qint64 id) = 0;
    // GET: the records changed after the vault version (every record from 0).
    virtual QCoro::Task<QList<TotpRecord>> recordsChangedSince(qint64 version) = 0;
};
