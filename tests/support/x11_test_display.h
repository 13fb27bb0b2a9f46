#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <optional>

// Why a test that needs the private X server and a command-line X tool cannot run here, if it
// cannot: no X server named by the suite, or the tool not installed.
inline std::optional<QByteArray> x11TestSkipReason(const QString& tool)
{
    if (qEnvironmentVariable("QD_TEST_X11_DISPLAY").isEmpty())
        return QByteArray("QD_TEST_X11_DISPLAY names no X server");
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return (tool + QStringLiteral(" is not installed (scripts/setup.sh installs it)")).toUtf8();
    return std::nullopt;
}
