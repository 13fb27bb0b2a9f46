/*
 * Forwards the rescue prompt's two requests to the session controller. Once the controller is
 * gone, a dismissal does nothing and a restore answers false, which the prompt shows as a warning.
 */
#include "features/backup/controller_rescue_prompt_operations.h"

#include "features/session/session_controller.h"

ControllerRescuePromptOperations::ControllerRescuePromptOperations(SessionController* controller)
    : _controller(controller)
{
}

void ControllerRescuePromptOperations::dismissRescueBackupPrompt()
{
    if (_controller)
        _controller->dismissRescueBackupPrompt();
}

QCoro::Task<bool> ControllerRescuePromptOperations::restoreFromFixedRescueBackup()
{
    if (!_controller)
        co_return false;
    auto restore = _controller->restoreFromFixedRescueBackup();
    co_return co_await std::move(restore);
}
