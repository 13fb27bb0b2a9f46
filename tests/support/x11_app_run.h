#pragma once

#include <QByteArray>
#include <QImage>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>
#include <QWidget>

// Runs of the real app on the private X server (QD_TEST_X11_DISPLAY): each run is a process
// of the test program itself, started with `phaseVariable` set, the function to run as its
// argument and a fresh profile (HOME and the XDG folders below `profile`), so a restart is a
// real restart.
namespace X11AppRun {
// Call first in main(), before the QApplication: CTest runs every test offscreen, and a test
// that needs the X server runs on it when QD_TEST_X11_DISPLAY names one.
inline void useTestDisplay()
{
    const QByteArray display = qgetenv("QD_TEST_X11_DISPLAY");
    if (!display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
        qunsetenv("WAYLAND_DISPLAY");
    }
}

// Runs `function` in a new process; answers its exit code (-1 when it crashed or timed out)
// and its output. `extra` is added to the environment.
QPair<int, QString> run(const char* phaseVariable, const QString& function, const QString& profile,
                        const QString& display, const QString& language = QStringLiteral("en_US"),
                        const QProcessEnvironment& extra = {});

// The clipboard as another X client (xclip) reads it; the event loop runs meanwhile, so this
// process keeps serving the selection when it owns it. Empty when xclip did not answer in 10 s.
QByteArray clipboardText();

// What the X server shows of `widget`, saved as `name`.png when QD_SCREENSHOT_DIR names a folder.
QImage screenImage(QWidget* widget, const QString& name);

// The shown, enabled widget of that name under `root` once there is one within `timeoutMs`
// (a page below the top one may hold another of that name); else null.
template <typename T = QWidget>
T* shown(QWidget* root, const QString& name, int timeoutMs)
{
    T* found = nullptr;
    const auto look = [&] {
        found = nullptr;
        for (T* candidate : root->findChildren<T*>(name)) {
            if (candidate->isVisibleTo(root) && candidate->isEnabled() && !candidate->visibleRegion().isEmpty())
                found = candidate;
        }
        return found != nullptr;
    };
    return QTest::qWaitFor(look, timeoutMs) ? found : nullptr;
}
// A click in the middle of the shown widget of that name; false when none showed up.
bool click(QWidget* root, const QString& name, int timeoutMs);
// Keys typed into the shown line edit of that name; false when none showed up.
bool typeInto(QWidget* root, const QString& name, const QString& text, int timeoutMs);
} // namespace X11AppRun
