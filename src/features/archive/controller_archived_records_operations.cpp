#include "features/archive/controller_archived_records_operations.h"

#include "core/services/app_lock/clipboard_guard_service.h"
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

SessionController& ControllerArchivedRecordsOperations::session() const
{
    if (!_controller)
        throw std::runtime_error("session closed");
    return *_controller;
}

QCoro::Task<void> ControllerArchivedRecordsOperations::saveRecord(TotpRecord record)
{
    auto task = session().saveRecord(std::move(record));
    co_await std::move(task);
}

QCoro::Task<void> ControllerArchivedRecordsOperations::deleteRecord(qint64 id)
{
    auto task = session().deleteRecord(id);
    co_await std::move(task);
}

QCoro::Task<void> ControllerArchivedRecordsOperations::archiveRecord(qint64 id)
{
    auto task = session().archiveRecord(id);
    co_await std::move(task);
}

QCoro::Task<void> ControllerArchivedRecordsOperations::unarchiveRecord(qint64 id)
{
    auto task = session().unarchiveRecord(id);
    co_await std::move(task);
}

QCoro::Task<void> ControllerArchivedRecordsOperations::toggleFavoriteRecord(qint64 id)
{
    auto task = session().toggleFavoriteRecord(id);
    co_await std::move(task);
}

QCoro::Task<bool> ControllerArchivedRecordsOperations::copySensitive(QString text)
{
    auto copy = ClipboardGuardService::instance().copySensitive(std::move(text));
    const bool landed = co_await std::move(copy);
    co_return landed;
}

std::optional<QString> ControllerArchivedRecordsOperations::errorMessage() const
{
    return _controller ? _controller->errorMessage() : std::nullopt;
}
