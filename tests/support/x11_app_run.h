#pragma once

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <optional>

class FakeServer;
class QProcess;
class QrScannerComponent;
class QuendrelTotpApp;
struct ApiClientOptions;
class TotpHomeScreen;
class SessionController;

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

// main() of such a test: in a process that run() started, a QApplication named as the app's
// and the test functions of `Runs` (the one named on the command line); otherwise `Starter`,
// whose functions start the runs.
template <typename Runs, typename Starter>
int exec(const char* phaseVariable, int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(phaseVariable)) {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quendrel"));
        Runs runs;
        return QTest::qExec(&runs, argc, argv);
    }
    QCoreApplication app(argc, argv);
    Starter starter;
    return QTest::qExec(&starter, argc, argv);
}

// Runs `function` in a new process; answers its exit code (-1 when it crashed or timed out)
// and its output. `extra` is added to the environment.
QPair<int, QString> run(const char* phaseVariable, const QString& function, const QString& profile,
                        const QString& display, const QString& language = QStringLiteral("en_US"),
                        const QProcessEnvironment& extra = {});

// Starts the same run without waiting for it, so the caller's event loop keeps serving (a
// server of its own, for one); the caller owns the process and waits for it.
QProcess* start(const char* phaseVariable, const QString& function, const QString& profile, const QString& display,
                const QString& language = QStringLiteral("en_US"), const QProcessEnvironment& extra = {});

// Waits, serving this process's events, until `process` ends (at most `timeoutMs`, then it
// is killed); answers as run() does.
QPair<int, QString> finish(QProcess& process, int timeoutMs = 120000);

// The environment that hands `server` (started, in this process) to runs: its address and its
// run-time CA, written into `folder`. A run reads it back with sharedServerOptions().
QProcessEnvironment shareServer(const FakeServer& server, const QString& folder);
// In a run: the client options of the starter's server; none when it handed over none.
std::optional<ApiClientOptions> sharedServerOptions();

// A failed run's phase name, a colon, its failing checks and its output, to hand to QVERIFY2.
QString failure(const QString& phase, const QString& output);

// Runs `phases` in order, each a run() in the same profile, and stops at the first that fails.
// Empty when every one exited 0, else the failed phase's name, a colon and its output, to
// hand to QVERIFY2.
QString runPhases(const char* phaseVariable, const QStringList& phases, const QString& profile,
                  const QString& display, const QString& language = QStringLiteral("en_US"),
                  const QProcessEnvironment& extra = {});

// The library's root view as the host gets it, its session talking to `server` (started);
// not shown yet.
QuendrelTotpApp* createApp(const FakeServer& server);
// The same on a server given by its client options; `scanner`, when given, is the QR scanner
// the session's screens are handed in place of the process's.
QuendrelTotpApp* createApp(const ApiClientOptions& api, QrScannerComponent* scanner = nullptr);

// On a first start of `app`: agrees to the privacy notice and uses the app offline; the
// session once the home shows, null when it did not within `timeoutMs`.
SessionController* agreeAndUseOffline(QuendrelTotpApp* app, int timeoutMs);

// The home of a started `app` (consent and offline use in an earlier run) in the window made
// active: without a window manager nothing activates it, and fields take the focus only in the
// active window. Null when it did not show within `timeoutMs`.
TotpHomeScreen* activeHome(QuendrelTotpApp* app, int timeoutMs);

// The clipboard as another X client (xclip) reads it, as text or as the `target` named; the
// event loop runs meanwhile, so this process keeps serving the selection when it owns it.
// Empty when xclip did not answer in 10 s.
QByteArray clipboardText(const QString& target = {});

// Puts `text` on the clipboard as another X client (xclip, which keeps serving it in the
// background until another client takes the clipboard). True when xclip took it.
bool setClipboardText(const QByteArray& text);

// What the X server shows of `widget`, saved as `name`.png when QD_SCREENSHOT_DIR names a folder.
QImage screenImage(QWidget* widget, const QString& name);
// Every text of `window` with real glyphs and unclipped at the narrow and the wide size (it is
// left at the wide one), with a picture of each named after `name`, the language and the size.
// The toasts are hidden first unless kept: the session's notices are not the screen's texts.
// Fails the calling test on a fault.
void checkTextsAtBothSizes(QWidget* window, const QString& name, bool keepToasts = false);
// The titles of the record cards shown under `root`, sorted.
QStringList shownCardTitles(QWidget* root);

// The real app on `server`, shown at 960x680; null when the root view is not the app.
QuendrelTotpApp* startApp(FakeServer& server, QrScannerComponent* scanner = nullptr);
QuendrelTotpApp* startApp(const ApiClientOptions& api, QrScannerComponent* scanner = nullptr);

// The shown, enabled widget of that name under `root` once there is one (a page below the
// top one may hold another); null when none showed within `timeoutMs`.
template <typename T = QWidget>
T* shownWidget(QWidget* root, const QString& name, int timeoutMs)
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
// Scrolls the settings page's list to its tile of that name and lets the scroll settle; false
// when the page or the tile is not there. The caller clicks it as its walk clicks.
bool scrollToTile(QWidget* settingsPage, const QString& name, int settleMs);
// True once no widget of that name under `root` is visible (closed, hidden or never there);
// false when one still showed after `timeoutMs`.
bool noneShown(QWidget* root, const QString& name, int timeoutMs);
// Keys typed into the shown line edit of that name; false when none showed up.
bool typeInto(QWidget* root, const QString& name, const QString& text, int timeoutMs);
} // namespace X11AppRun

// Base of a test's starter (the class whose functions start the runs): `display` names the
// X server, and every function skips when there is none. QtTest runs this inherited
// initTestCase as its own.
class X11RunStarter : public QObject
{
    Q_OBJECT

protected:
    QString display;

private slots:
    void initTestCase();
};
