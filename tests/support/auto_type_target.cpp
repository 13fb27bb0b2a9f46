/*
 * Runs the helper process and xdotool for the typing tests. Lines the helper prints reach read(),
 * which fills the window id and text that start() and the tests wait on, so these change only
 * while the event loop runs. focus() needs the id, so start() has to succeed first.
 */
#include "support/auto_type_target.h"

#include <QTest>

AutoTypeTarget::~AutoTypeTarget()
{
    stop();
}

bool AutoTypeTarget::start(bool focused)
{
    _process.start(qEnvironmentVariable("QD_TEST_BINARY_DIR") + QStringLiteral("/tests/auto_type_target_helper"), {});
    if (!_process.waitForStarted(waitMs))
        return false;
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    if (!QTest::qWaitFor([this] { return window != 0; }, waitMs))
        return false;
    return !focused || focus();
}

void AutoTypeTarget::stop()
{
    // The destructor calls this again after an explicit stop and then returns here.
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.kill();
    _process.waitForFinished();
}

bool AutoTypeTarget::focus()
{
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

bool AutoTypeTarget::xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // Spins the event loop meanwhile: this process's windows must answer the server.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, waitMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool AutoTypeTarget::pressHotkey()
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+l")});
}

void AutoTypeTarget::read()
{
    // An incomplete line stays buffered until more output arrives, so a text split across two
    // reads is not decoded in half.
    while (_process.canReadLine()) {
        const QByteArray line = _process.readLine().trimmed();
        if (line.startsWith("WINDOW ")) {
            window = line.mid(7).toULong();
        } else if (line.startsWith("TEXT ")) {
            // Base64 keeps a text that contains line breaks on one line.
            text = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
            ++changes;
        }
    }
}
