#pragma once

#include "core/models/totp_record.h"
#include "features/records/record_operations.h"

#include <QList>
#include <QObject>

// What the archived records screen needs of the session: the archived records, the record
// operations (restoring and deleting one, the text of the last failure), and a signal at
// every change.
class ArchivedRecordsOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<TotpRecord> archivedRecords() const = 0;
    virtual RecordOperations& recordOperations() = 0;

signals:
    void changed();
};
