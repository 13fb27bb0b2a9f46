#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// Runs a program without a shell and answers its exit code, or none when it did not start or
// finish within 30 s. Tests replace it through PlatformUtils::setProcessRunnerForTesting.
class ProgramRunner
{
public:
    ProgramRunner() = delete;
    static QCoro::Task<std::optional<int>> run(QString program, QStringList arguments);
};
