#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The file picker and the save dialog, as the backup and import flows need them. The app
// shows them as layers of its window; tests use a fake.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // The path of one existing file the user chose; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFile(QString title) = 0;
    // The path the user chose to save under, with `suggestedName` offered; none when
    // cancelled. Nothing is written: the caller writes the file.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) = 0;
};
