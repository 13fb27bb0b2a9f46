/*
 * Ties the archived records page to the session controller: its change signal is passed on, and
 * the records are read from it at each call, so nothing is cached here. Once the controller is
 * gone, the list reads as empty.
 */
#include "features/archive/controller_archived_records_operations.h"

#include "features/session/session_controller.h"

ControllerArchivedRecordsOperations::ControllerArchivedRecordsOperations(SessionController& controller,
                                                                         ClipboardGuardService& clipboard,
                                                                         QObject* parent)
    : ArchivedRecordsOperations(parent), _controller(&controller), _records(controller, clipboard)
{
    connect(&controller, &SessionController::changed, this, &ArchivedRecordsOperations::changed);
}

QList<TotpRecord> ControllerArchivedRecordsOperations::archivedRecords() const
{
    return _controller ? _controller->archivedRecords() : QList<TotpRecord>();
}
