#include "features/archive/controller_archived_records_operations.h"

#include "features/session/session_controller.h"

#include <stdexcept>

ControllerArchivedRecordsOperations::ControllerArchivedRecordsOperations(SessionController& controller,
                                                                         QObject* parent)
    : ArchivedRecordsOperations(parent), _controller(&controller)
{
    connect(&controller, &SessionController::changed, this, &ArchivedRecordsOperations::changed);
}

QList<TotpRecord> ControllerArchivedRecordsOperations::archivedRecords() const
{
    return _controller ? _controller->archivedRecords() : QList<TotpRecord>();
}

QCoro::Task<void> ControllerArchivedRecordsOperations::unarchiveRecord(qint64 id)
{
    if (!_controller)
        throw std::runtime_error("session closed");
    auto task = _controller->unarchiveRecord(id);
    co_await std::move(task);
}

QCoro::Task<void> ControllerArchivedRecordsOperations::deleteRecord(qint64 id)
{
    if (!_controller)
        throw std::runtime_error("session closed");
    auto task = _controller->deleteRecord(id);
    co_await std::move(task);
}

std::optional<QString> ControllerArchivedRecordsOperations::errorMessage() const
{
    return _controller ? _controller->errorMessage() : std::nullopt;
}
