#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The other program of the typing tests on the X server: auto_type_target_helper, a text
// field in its own process that reports its window and every change of its text. Also runs
// xdotool, which presses keys and moves the focus as a user would.
class AutoTypeTarget
{
public:
    static constexpr int waitMs = 15000;

    ~AutoTypeTarget();

    // Starts the program and waits for its window; with `focused`, gives that window the focus.
    bool start(bool focused = true);
    void stop();
    bool focus();

    // Runs xdotool with `arguments`; true when it ran and succeeded.
    static bool xdotool(const QStringList& arguments);
    static bool pressHotkey();

    unsigned long window = 0;
    QString text;
    int changes = 0;

private:
    void read();
    QProcess _process;
};
