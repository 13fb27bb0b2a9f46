#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// What the record operations of a screen call on the session: the record changes, the
// sensitive copy of a code or password, and the text of the session's last failure.
class RecordOperations
{
public:
    virtual ~RecordOperations() = default;

    virtual QCoro::Task<void> saveRecord(TotpRecord record) = 0;
    virtual QCoro::Task<void> deleteRecord(qint64 id) = 0;
    virtual QCoro::Task<void> archiveRecord(qint64 id) = 0;
    virtual QCoro::Task<void> unarchiveRecord(qint64 id) = 0;
    virtual QCoro::Task<void> toggleFavoriteRecord(qint64 id) = 0;
    // Puts a secret (code, password) on the clipboard the sensitive way; true when it landed.
    virtual QCoro::Task<bool> copySensitive(QString text) = 0;
    virtual std::optional<QString> errorMessage() const = 0;
};
