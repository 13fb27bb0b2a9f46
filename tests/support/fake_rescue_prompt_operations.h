#pragma once

#include "features/backup/rescue_prompt_operations.h"

// The session as the rescue prompt sees it: counts the answers; the restore answers `restored`.
class FakeRescuePromptOperations : public RescuePromptOperations
{
public:
    int dismissed = 0;
    int restores = 0;
    bool restored = false;
    void dismissRescueBackupPrompt() override { ++dismissed; }
    QCoro::Task<bool> restoreFromFixedRescueBackup() override
    {
        ++restores;
        const bool answer = restored;
        co_return answer;
    }
};
