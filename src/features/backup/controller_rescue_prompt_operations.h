/*
 * Declares the rescue prompt's link to the session; the controller is held through a QPointer, so
 * it is not owned and may go first.
 */
#pragma once

#include "features/backup/rescue_prompt_operations.h"

#include <QPointer>

class SessionController;

class ControllerRescuePromptOperations : public RescuePromptOperations
{
public:
    explicit ControllerRescuePromptOperations(SessionController* controller);

    void dismissRescueBackupPrompt() override;
    QCoro::Task<bool> restoreFromFixedRescueBackup() override;

private:
    QPointer<SessionController> _controller;
};
