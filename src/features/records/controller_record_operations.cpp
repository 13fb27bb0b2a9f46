/*
 * Carries out record changes through the session controller and sensitive copies through the
 * clipboard service. The controller is held by a QPointer and may be destroyed first; the
 * clipboard service is a plain reference and has to outlive this object.
 */
#include "features/records/controller_record_operations.h"

#include "core/services/app_lock/clipboard_guard_service.h"
#include "features/session/session_controller.h"

#include <stdexcept>

ControllerRecordOperations::ControllerRecordOperations(SessionController& controller, ClipboardGuardService& clipboard)
    : _controller(&controller), _clipboard(clipboard)
{
}

SessionController& ControllerRecordOperations::session() const
{
    // The pointer reads null once the controller is destroyed. The coroutines below call this in
    // their bodies, so the exception is kept in their task and reaches the caller at its co_await,
    // like a failed operation.
    if (!_controller)
        throw std::runtime_error("session closed");
    return *_controller;
}

QCoro::Task<void> ControllerRecordOperations::saveRecord(TotpRecord record)
{
    auto task = session().saveRecord(std::move(record));
    co_await std::move(task);
}

QCoro::Task<void> ControllerRecordOperations::deleteRecord(qint64 id)
{
    auto task = session().deleteRecord(id);
    co_await std::move(task);
}

QCoro::Task<void> ControllerRecordOperations::archiveRecord(qint64 id)
{
    auto task = session().archiveRecord(id);
    co_await std::move(task);
}

QCoro::Task<void> ControllerRecordOperations::unarchiveRecord(qint64 id)
{
    auto task = session().unarchiveRecord(id);
    co_await std::move(task);
}

QCoro::Task<void> ControllerRecordOperations::toggleFavoriteRecord(qint64 id)
{
    auto task = session().toggleFavoriteRecord(id);
    co_await std::move(task);
}

// Does not go through session(), so copying does not depend on the controller.
QCoro::Task<bool> ControllerRecordOperations::copySensitive(QString text)
{
    auto copy = _clipboard.copySensitive(std::move(text));
    const bool landed = co_await std::move(copy);
    co_return landed;
}

std::optional<QString> ControllerRecordOperations::errorMessage() const
{
    // A destroyed controller gives no message instead of throwing, so this can be called while
    // handling a failure.
    return _controller ? _controller->errorMessage() : std::nullopt;
}
