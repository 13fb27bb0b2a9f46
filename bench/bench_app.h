#pragma once

// The real app for the benches of what the user feels: a temporary profile (HOME and the XDG
// folders) whose store holds the records, imported through the session by a child process of
// the bench (so the process measured starts from the store, as after a restart); the root
// view made by the app's own start-up (AppStartup::createRootView, the built-in session
// bootstrap), shown as a top-level window; input sent to that window with QTest; frames taken
// by an event filter of the bench that wraps the window's update request.
#include "app/app_startup.h"
#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/privacy_service.h"
#include "features/home/grouped_record_list.h"
#include "features/home/totp_home_screen.h"
#include "features/session/session_controller.h"

#include "bench_clock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "bench_stats.h"

namespace benchapp {

using benchstats::median;
using benchstats::worst;

constexpr int recordCount = 10000;
// The host program's first window size.
constexpr QSize windowSize{960, 680};

// Records with Chinese and Latin titles, folders, favourites, sites and notes; each its own
// secret (an import joins records that share one). `firstId` keeps two batches apart.
inline QList<TotpRecord> makeRecords(int count, unsigned seed, qint64 firstId = 1)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    const QString base32 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    const QStringList folders{QStringLiteral("Work"), QStringLiteral("Personal"), QStringLiteral("服务器"),
                              QStringLiteral("Finance"), QStringLiteral("游戏")};
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString title;
        if (i % 2 == 0) {
            for (int c = 0, n = 2 + pick(3); c < n; ++c)
                title += QChar(char16_t(0x4E00 + pick(400)));
        } else {
            for (int c = 0, n = 4 + pick(8); c < n; ++c)
                title += latin.at(pick(26));
            title[0] = title[0].toUpper();
        }
        TotpRecordFields f;
        f.id = firstId + i;
        f.name = QStringLiteral("user%1@example.com").arg(pick(100000));
        f.issuer = title;
        QString secret = QStringLiteral("JBSWY3DP");
        for (qint64 n = firstId + i, c = 0; c < 10; ++c, n /= 32)
            secret += base32.at(int(n % 32));
        f.secret = secret;
        f.isFavorite = pick(50) == 0;
        if (pick(3) != 0)
            f.folder = folders.at(pick(int(folders.size())));
        if (pick(4) == 0)
            f.websiteUrl = QStringLiteral("https://") + title.toLower() + QStringLiteral(".example.com");
        if (pick(5) == 0)
            f.notes = QStringLiteral("Recovery codes kept offline");
        records.append(TotpRecord(std::move(f)));
    }
    return records;
}

// The profile of this process: HOME and the XDG folders below `folder`, the platform
// offscreen unless QT_QPA_PLATFORM names one, the time zone named once (as the host does).
// Call before the QApplication.
inline void useProfile(const QString& folder)
{
    const auto set = [&folder](const char* name, const char* sub) {
        const QString path = folder + QLatin1String(sub);
        QDir().mkpath(path);
        qputenv(name, path.toUtf8());
    };
    set("HOME", "/home");
    set("XDG_DATA_HOME", "/data");
    set("XDG_CONFIG_HOME", "/config");
    set("XDG_CACHE_HOME", "/cache");
    set("XDG_STATE_HOME", "/state");
    set("XDG_RUNTIME_DIR", "/runtime");
    QFile::setPermissions(folder + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("LANGUAGE", "en");
    qputenv("LANG", "en_US.UTF-8");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the event loop for a while without spinning.
inline void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Serves events until `done` or `timeoutMs`; false on the timeout.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// This executable again, with `args`, in the environment of this process; its exit code
// (-1 when it did not end normally).
inline int runSelf(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv("/proc/self/exe", argv.data());
        std::_Exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The child's part of seeding (`--seed FOLDER`): consent given, `recordCount` records imported
// through the session the bootstrap starts, everything written before it ends.
inline int seedMain(int argc, char** argv, const QString& folder)
{
    useProfile(folder);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quendrel"));
    AppStorage::initializeSync();
    QCoro::waitFor(PrivacyService::acceptPrivacyAgreement());
    std::unique_ptr<SessionController> session = QCoro::waitFor(SessionController::bootstrap());
    waitUntil([&] { return !session->hasWorkInFlight(); });
    const int imported = QCoro::waitFor(session->importBackupRecords(makeRecords(recordCount, 20241214), false));
    waitUntil([&] { return !session->hasWorkInFlight(); });
    session.reset();
    if (imported != recordCount) {
        std::fprintf(stderr, "the session imported %d of %d records\n", imported, recordCount);
        return 1;
    }
    return 0;
}

// In main(), first: the seeding child's run when this process is one (answers its exit code).
inline std::optional<int> seedIfAsked(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--seed") == 0)
        return seedMain(argc, argv, QString::fromLocal8Bit(argv[2]));
    return std::nullopt;
}

// Seeds `folder` from a child process; false when that failed.
inline bool seedProfile(const QString& folder)
{
    return runSelf({"--seed", folder.toStdString()}) == 0;
}

// Points this process at the profile in `folder` (useProfile) and seeds it; false, with the
// reason printed, when the seeding failed. Call before the QApplication.
inline bool useSeededProfile(const QString& folder)
{
    useProfile(folder);
    if (seedProfile(folder))
        return true;
    std::fprintf(stderr, "seeding the profile failed\n");
    return false;
}

// The shown app: the root view the app's start-up makes over the profile's store.
struct RunningApp
{
    QuendrelTotpApp* root = nullptr;
    SessionController* session = nullptr;
    TotpHomeScreen* home = nullptr;
};

// Makes and shows the root view, and waits for the home with its records and the session's
// first work done.
inline RunningApp startApp()
{
    RunningApp running;
    running.root = qobject_cast<QuendrelTotpApp*>(AppStartup::createRootView({}));
    if (!running.root)
        return running;
    running.root->resize(windowSize);
    running.root->show();
    running.root->activateWindow();
    const bool home = waitUntil([&] {
        return running.root->currentPage() == QuendrelTotpApp::Page::home && running.root->session()
            && running.root->session()->sessionController()
            && !running.root->session()->sessionController()->hasWorkInFlight();
    });
    if (!home)
        return running;
    running.session = running.root->session()->sessionController();
    running.home = running.root->findChild<TotpHomeScreen*>();
    return running;
}

// The app under its own name over the seeded profile (startApp); the home is null, with the
// reason printed, unless it shows all `recordCount` records.
inline RunningApp startSeededApp()
{
    QApplication::setApplicationName(QStringLiteral("Quendrel"));
    RunningApp running = startApp();
    if (!running.home || running.session->records().size() != recordCount) {
        std::fprintf(stderr, "the home with %d records did not show\n", recordCount);
        running.home = nullptr;
    }
    return running;
}

// The window's frames: wraps each update request of the top-level window (the widgets' paint
// and the flush to the platform happen inside it) and notes which widgets painted. Armed with a
// condition on the painted widgets, it takes the wall and thread CPU time from arming to the
// end of the first frame that painted a widget meeting it.
class FrameProbe : public QObject
{
public:
    explicit FrameProbe(QWidget* window) : _window(window) { qApp->installEventFilter(this); }
    ~FrameProbe() override { qApp->removeEventFilter(this); }

    void arm(std::function<bool(QWidget*)> painted)
    {
        _wanted = std::move(painted);
        _seen = false;
        _done = false;
        _clock.start();
    }
    bool done() const { return _done; }
    double wallMs() const { return _wallMs; }
    double cpuMs() const { return _cpuMs; }
    int frames() const { return _frames; }
    // Wall time of the longest frame so far.
    double longestFrameMs() const { return _longestMs; }
    void resetLongest() { _longestMs = 0; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && _wanted && !_done) {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && _wanted(widget))
                _seen = true;
            return false;
        }
        if (event->type() != QEvent::UpdateRequest || _inside
            || (watched != _window && watched != _window->windowHandle()))
            return false;
        _inside = true;
        QElapsedTimer frame;
        frame.start();
        // The window's own handling, once; nothing else filters its update requests.
        static_cast<QObject*>(watched)->event(event);
        _inside = false;
        _longestMs = std::max(_longestMs, frame.nsecsElapsed() / 1e6);
        ++_frames;
        if (_wanted && _seen && !_done) {
            _wallMs = _clock.wallMs();
            _cpuMs = _clock.cpuMs();
            _done = true;
            _wanted = {};
        }
        return true;
    }

private:
    QWidget* _window;
    std::function<bool(QWidget*)> _wanted;
    BenchClock _clock;
    bool _seen = false;
    bool _done = false;
    bool _inside = false;
    int _frames = 0;
    double _wallMs = 0, _cpuMs = 0, _longestMs = 0;
};

// Whether `widget` is `ancestor` or inside it.
inline bool isInside(const QWidget* widget, const QWidget* ancestor)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

// Whether `widget` is of class `className` or inside one.
inline bool isInsideClass(const QWidget* widget, const char* className)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->inherits(className))
            return true;
    }
    return false;
}

// A left click at the middle of `target`, sent to its window as the window system would.
inline void clickWidget(QWidget* target)
{
    QWidget* window = target->window();
    const QPoint at = target->mapTo(window, target->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

inline void keyToWindow(QWidget* window, Qt::Key key)
{
    QTest::keyClick(window->windowHandle(), key);
}

// Every wake-up of the UI thread the event loop delivers while counting: timer events by
// receiver (a QTimer by its parent), the window's update requests (frames) and paint events.
class WakeCounter : public QObject
{
public:
    void start()
    {
        _timers.clear();
        _painted.clear();
        _frames = _paints = _timerEvents = 0;
        qApp->installEventFilter(this);
    }
    void stop() { qApp->removeEventFilter(this); }
    int frames() const { return _frames; }
    int paints() const { return _paints; }
    int timerEvents() const { return _timerEvents; }
    // The receivers of timer events, most first.
    std::vector<std::pair<std::string, int>> timerSources() const { return mostFirst(_timers); }
    // The classes of the widgets painted, most first.
    std::vector<std::pair<std::string, int>> paintedClasses() const { return mostFirst(_painted); }

    static std::vector<std::pair<std::string, int>> mostFirst(const std::map<std::string, int>& counts)
    {
        std::vector<std::pair<std::string, int>> sources(counts.begin(), counts.end());
        std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return sources;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Timer: {
            ++_timerEvents;
            std::string name = watched->metaObject()->className();
            if (qobject_cast<QTimer*>(watched) && watched->parent())
                name += std::string(" of ") + watched->parent()->metaObject()->className();
            if (!watched->objectName().isEmpty())
                name += " \"" + watched->objectName().toStdString() + "\"";
            ++_timers[name];
            break;
        }
        case QEvent::UpdateRequest:
            if (qobject_cast<QWidget*>(watched) || qobject_cast<QWindow*>(watched))
                ++_frames;
            break;
        case QEvent::Paint:
            ++_paints;
            ++_painted[watched->metaObject()->className()];
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::map<std::string, int> _timers;
    std::map<std::string, int> _painted;
    int _frames = 0, _paints = 0, _timerEvents = 0;
};

// Voluntary and involuntary context switches of every thread of the process so far: how often
// its threads slept and woke.
inline long contextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

inline const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// What is real in these runs and what is not, printed with the figures.
inline void printSetting(const char* what)
{
    std::printf("%s\n", what);
    std::printf("platform %s%s; load average %s on %d cores\n", qPrintable(QGuiApplication::platformName()),
                QGuiApplication::platformName() == QLatin1String("offscreen") ? " (no X server, no compositor)" : "",
                benchLoadAverage().c_str(), QThread::idealThreadCount());
    std::printf("real: the root view from the app's start-up, the session from its bootstrap over a profile whose "
                "store holds %d records (imported through the session by an earlier process), the home and its "
                "screens, QTest input sent to the window; not real: the host program's window and device channel "
                "(no MethodChannel transport: device services answer their fallbacks), no server\n",
                recordCount);
}

} // namespace benchapp
