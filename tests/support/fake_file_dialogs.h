#pragma once

#include "core/services/backup/file_dialogs.h"

#include <QStringList>

#include <optional>

// Answers the picker and the save dialog with what the test set, at once, and remembers
// what was asked. Empty answers mean the user cancelled.
class FakeFileDialogs : public FileDialogs
{
public:
    std::optional<QString> pickAnswer;
    std::optional<QString> saveAnswer;
    QStringList pickTitles;
    QStringList saveTitles;
    QStringList suggestedNames;

    QCoro::Task<std::optional<QString>> pickFile(QString title) override
    {
        pickTitles.append(title);
        // A copy: GCC 12 moves from a member named in co_return.
        std::optional<QString> answer = pickAnswer;
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) override
    {
        saveTitles.append(title);
        suggestedNames.append(suggestedName);
        std::optional<QString> answer = saveAnswer;
        co_return answer;
    }
};
