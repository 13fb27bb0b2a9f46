#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <optional>

// What the archived records screen needs of the session: the archived records, restoring and
// deleting one, the text of the last failure, and a signal at every change.
class ArchivedRecordsOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<TotpRecord> archivedRecords() const = 0;
    virtual QCoro::Task<void> unarchiveRecord(qint64 id) = 0;
    virtual QCoro::Task<void> deleteRecord(qint64 id) = 0;
    virtual std::optional<QString> errorMessage() const = 0;

signals:
    void changed();
};
