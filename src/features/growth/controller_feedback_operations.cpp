/*
 * Connects the feedback form to the session controller, which supplies the contact to prefill and
 * does the sending.
 */
#include "features/growth/controller_feedback_operations.h"

#include "features/session/session_controller.h"

ControllerFeedbackOperations::ControllerFeedbackOperations(SessionController* controller, QObject* parent)
    : FeedbackOperations(parent), _controller(controller)
{
}

QString ControllerFeedbackOperations::initialContact() const
{
    if (!_controller || !_controller->user())
        return {};
    const AuthUser& user = *_controller->user();
    // A missing or empty phone falls back to the username.
    if (user.phone && !user.phone->isEmpty())
        return *user.phone;
    return user.username;
}

QCoro::Task<void> ControllerFeedbackOperations::submitFeedback(QString contact, QString content, QString deviceInfo,
                                                              QString type)
{
    if (!_controller)
        co_return;
    // An exception from the controller passes through this co_await to the caller, which can show
    // it.
    auto task = _controller->submitFeedback(std::move(contact), std::move(content), std::move(deviceInfo), std::move(type));
    co_await std::move(task);
}
