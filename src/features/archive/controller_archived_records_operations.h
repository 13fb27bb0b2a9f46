#pragma once

#include "features/archive/archived_records_operations.h"
#include "features/records/controller_record_operations.h"

#include <QPointer>

class SessionController;

// The archived records screen's operations on the session controller.
class ControllerArchivedRecordsOperations : public ArchivedRecordsOperations
{
    Q_OBJECT
public:
    explicit ControllerArchivedRecordsOperations(SessionController& controller, QObject* parent = nullptr);

    QList<TotpRecord> archivedRecords() const override;
    RecordOperations& recordOperations() override { return _records; }

private:
    QPointer<SessionController> _controller;
    ControllerRecordOperations _records;
};
