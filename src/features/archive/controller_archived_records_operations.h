#pragma once

#include "features/archive/archived_records_operations.h"
#include "features/records/controller_record_operations.h"

#include <QPointer>

class ClipboardGuardService;
class SessionController;

// The archived records screen's operations on the session controller.
class ControllerArchivedRecordsOperations : public ArchivedRecordsOperations
{
    Q_OBJECT
public:
    // `clipboard` takes the record operations' sensitive copies.
    ControllerArchivedRecordsOperations(SessionController& controller, ClipboardGuardService& clipboard,
                                        QObject* parent = nullptr);

    QList<TotpRecord> archivedRecords() const override;
    RecordOperations& recordOperations() override { return _records; }

private:
    QPointer<SessionController> _controller;
    ControllerRecordOperations _records;
};
