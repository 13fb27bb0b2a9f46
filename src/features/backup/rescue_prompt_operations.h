#pragma once

#include <QCoro/QCoroTask>

// What the rescue prompt asks of the session. ControllerRescuePromptOperations is the app's;
// tests use a fake.
class RescuePromptOperations
{
public:
    virtual ~RescuePromptOperations() = default;
    // Remembers that the user declined, so later starts do not ask again.
    virtual void dismissRescueBackupPrompt() = 0;
    // True when records came back.
    virtual QCoro::Task<bool> restoreFromFixedRescueBackup() = 0;
};
