// The real home screen (TotpHomeScreen with its record cards) over the real session: a
// SessionController started by the app's own bootstrap on a temporary profile whose store holds
// 10,000 active records with Chinese and Latin titles and folders (imported through the session
// by an earlier start, then the session started again from the store), reached through the
// home's own adapter (ControllerHomeOperations), in a shown window of the app's make-up (overlay
// host, navigator), on the platform QT_QPA_PLATFORM names (offscreen unless set; run it with
// QT_QPA_PLATFORM=xcb on an X server for the real paint path). Not real: the key events are
// sent to the field by the bench, not by a window system, and no server is configured.
// - the first show of the list and the resident memory it takes;
// - per keystroke typed into the real search field (Latin letters as key events, Chinese as the
//   input method's commits), each key a query not typed before (a word of a different record
//   each time, typed and then erased): from the key event to the filtered list laid out, and to
//   the window painted with it, wall and UI-thread CPU; targets median < 16 ms, worst < 50 ms;
// - a replacing import of 10,000 other records through the session while the home shows: the
//   longest the UI thread did not turn its event loop (a frame held up) until the new list is
//   painted; target under 50 ms;
// - idle CPU of the whole process with one code revealed on screen (the expanded card's live
//   code strip in one pane; the detail panel's in two panes), measured over 30 s each; target
//   under 1 % of a core.
//   home_list_bench [--idle-seconds N] [--until-first-show]  (the latter ends after the first
//   show, for a profiler)
#include "app/process_device_services.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/record_sorter.h"
#include "features/home/controller_home_operations.h"
#include "features/home/grouped_record_list.h"
#include "features/home/totp_home_screen.h"
#include "features/records/record_view_state.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_record_card.h"
#include "features/session/session_controller.h"
#include "widgets/app_navigator.h"
#include "widgets/overlay_host.h"

#include "bench_app.h"
#include "bench_clock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "bench_stats.h"

using benchstats::median;
using benchstats::worst;

namespace {

using benchapp::makeRecords;
using benchapp::recordCount;

// The home as the app shows it: in a navigator under an overlay host, in a shown window.
struct HomeWindow
{
    QWidget root;
    OverlayHost* host;
    AppNavigator* navigator;
    ControllerHomeOperations* operations;
    TotpHomeScreen* home;

    HomeWindow(SessionController& session, QSize size)
    {
        AppLocalizations::installScope(&root);
        host = new OverlayHost(&root);
        navigator = new AppNavigator;
        host->setContent(navigator);
        operations = new ControllerHomeOperations(session, ProcessDeviceServices::make(), &root);
        home = new TotpHomeScreen(operations, ProcessDeviceServices::make());
        navigator->setRoot(home);
        root.resize(size);
        host->resize(size);
        root.show();
        root.activateWindow();
    }
};

long residentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// Runs the event loop for a while without spinning.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Everything the last event left to do (layouts, the paint of the window), done now.
void drain()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct KeyFigures
{
    std::vector<double> laidOut, painted, laidOutCpu, paintedCpu;
};

// One keystroke into the focused search field; `text` empty is a backspace. Latin letters come
// as key events, ideographs as the input method's commit.
void keystroke(QLineEdit* field, const QString& text, KeyFigures& figures)
{
    BenchClock clock;
    clock.start();
    if (text.isEmpty()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
    } else if (text.at(0).unicode() < 0x80) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (text.at(0).toLower().unicode() - 'a'), Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &press);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(field, &commit);
    }
    // The filter and the list's layout run inside the key's handling.
    figures.laidOut.push_back(clock.wallMs());
    figures.laidOutCpu.push_back(clock.cpuMs());
    drain();
    figures.painted.push_back(clock.wallMs());
    figures.paintedCpu.push_back(clock.cpuMs());
}

// Types `typed` one character at a time, then erases it, with a typist's pause between keys.
void typeAndErase(QLineEdit* field, const QString& typed, KeyFigures& figures)
{
    for (const QChar c : typed) {
        keystroke(field, QString(c), figures);
        settle(40);
    }
    for (int i = 0; i < typed.size(); ++i) {
        keystroke(field, QString(), figures);
        settle(40);
    }
}

void printKeys(const char* what, const KeyFigures& f)
{
    std::printf("  %-24s painted: median %6.2f ms, worst %6.2f ms (UI-thread CPU median %.2f, worst %.2f); "
                "laid out: median %6.2f ms, worst %6.2f ms  (%zu keys)\n",
                what, median(f.painted), worst(f.painted), median(f.paintedCpu), worst(f.paintedCpu), median(f.laidOut),
                worst(f.laidOut), f.laidOut.size());
}

// The process's CPU over `seconds` of the event loop, in percent of one core.
double idlePercent(int seconds)
{
    settle(1000);
    const double cpuStart = BenchClock::processCpuNow();
    QElapsedTimer wall;
    wall.start();
    settle(seconds * 1000);
    return (BenchClock::processCpuNow() - cpuStart) / double(wall.elapsed()) * 100.0;
}

// Keeps the code of `state` revealed (it masks itself again after 10 s).
void keepRevealed(RecordViewState* state)
{
    if (!state->isRevealed())
        state->toggleReveal();
    QObject::connect(state, &RecordViewState::changed, state, [state] {
        QTimer::singleShot(0, state, [state] {
            if (!state->isRevealed())
                state->toggleReveal();
        });
    });
}

// The session as the app starts it: the bootstrap over the profile's store, its first work done.
std::unique_ptr<SessionController> startSession()
{
    std::unique_ptr<SessionController> session = QCoro::waitFor(SessionController::bootstrap());
    while (session->isBusy() || session->isSyncing())
        settle(10);
    return session;
}

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// The longest time the UI thread went without turning its event loop while it ran: a timer
// that asks every 2 ms notes each late turn.
class StallWatch
{
public:
    StallWatch()
    {
        _timer.setInterval(2);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const double now = _clock.nsecsElapsed() / 1e6;
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
        _clock.start();
        _timer.start();
    }
    double longestMs() const { return _longest; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _last = 0;
    double _longest = 0;
};

// Distinct prefixes of record titles, each of another record: `count` Latin ones of four
// letters and half as many Chinese ones of two ideographs.
void pickQueries(const QList<TotpRecord>& records, int count, QStringList& latin, QStringList& chinese)
{
    for (const TotpRecord& record : records) {
        const QString title = record.displayTitle();
        if (title.at(0).unicode() < 0x80 && title.size() >= 5 && latin.size() < count) {
            const QString query = title.left(4).toLower();
            if (!latin.contains(query) && std::none_of(latin.cbegin(), latin.cend(), [&query](const QString& q) {
                    return q.at(0) == query.at(0);
                }))
                latin.append(query);
        }
        if (title.at(0).unicode() >= 0x4E00 && chinese.size() < count / 2) {
            const QString query = title.left(2);
            if (!chinese.contains(query) && std::none_of(chinese.cbegin(), chinese.cend(), [&query](const QString& q) {
                    return q.at(0) == query.at(0);
                }))
                chinese.append(query);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 30;
    bool untilFirstShow = false;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--until-first-show") == 0)
            untilFirstShow = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A desktop has a session bus; without one, the X11 platform's first window would fork the
    // bus launcher from a process that holds a large vault (and every later write would fault
    // on a copied page), which no user's start pays.
    const bool noSessionBus = qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    if (noSessionBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // As the host program does: the time zone is read once, not checked on disk at each tick.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QTemporaryDir storageDir;
    AppStorageOptions storage;
    storage.applicationSupportFolder = storageDir.path();
    storage.mappedStoreFolder = QDir(storageDir.path()).filePath(QStringLiteral("kvstore"));
    AppStorage::initializeSync(storage);
    AppLocaleState::setOverrideLocale(QStringLiteral("en"));
    RecordSorter::sortKey(QStringLiteral("中")); // transliterator start-up, once per process

    // The profile's store takes the records through the session, as an import would; the
    // session measured is a second start over that store, as after a restart of the app.
    {
        std::unique_ptr<SessionController> seeding = startSession();
        const int imported = QCoro::waitFor(seeding->importBackupRecords(makeRecords(recordCount, 20241214), false));
        if (imported != recordCount) {
            std::fprintf(stderr, "the session imported %d of %d records\n", imported, recordCount);
            return 1;
        }
    }
    VaultKeyManager::instance().lock();
    LocalDeviceKeyService::instance().resetCache();
    BenchClock startClock;
    startClock.start();
    std::unique_ptr<SessionController> session = startSession();
    const double startMs = startClock.wallMs();
    const QList<TotpRecord> records = session->activeRecords();
    if (records.size() != recordCount) {
        std::fprintf(stderr, "the session started with %d of %d records\n", int(records.size()), recordCount);
        return 1;
    }
    const long baseKb = residentKb();

    // ---- One pane: the list of cards, one of them expanded with its code revealed. ----
    BenchClock showClock;
    showClock.start();
    const double showStartMono = monotonicSeconds();
    auto onePane = std::make_unique<HomeWindow>(*session, QSize(480, 820));
    drain();
    const double showMs = showClock.wallMs();
    const double showCpu = showClock.cpuMs();
    if (untilFirstShow) {
        // The window on the monotonic clock, for `perf record -k CLOCK_MONOTONIC` and `perf report --time`.
        std::printf("session start %.1f ms, first show %.1f ms wall (%.1f ms UI-thread CPU), monotonic %.6f,%.6f\n",
                    startMs, showMs, showCpu, showStartMono, monotonicSeconds());
        return 0;
    }
    settle(200);
    const long shownKb = residentKb();
    const bool active = onePane->root.isActiveWindow();

    TotpHomeScreen* home = onePane->home;
    auto* field = onePane->root.findChild<QLineEdit*>(QStringLiteral("home_search_field"));
    field->setFocus();
    drain();

    // Queries that find records, each typed once as a user would: Latin titles' first letters
    // (each word starting with another letter), Chinese titles' first two ideographs.
    QStringList latinWords, chineseWords;
    pickQueries(records, 8, latinWords, chineseWords);
    KeyFigures latinKeys, chineseKeys, all;
    for (qsizetype i = 0; i < latinWords.size(); ++i) {
        typeAndErase(field, latinWords.at(i), latinKeys);
        if (i < chineseWords.size())
            typeAndErase(field, chineseWords.at(i), chineseKeys);
    }
    // What the full queries leave on screen.
    field->setText(latinWords.first());
    const int shownForLatin = int(home->visibleRecords().size());
    field->setText(chineseWords.first());
    const int shownForChinese = int(home->visibleRecords().size());
    field->clear();
    drain();
    for (const KeyFigures* f : {&latinKeys, &chineseKeys}) {
        all.laidOut.insert(all.laidOut.end(), f->laidOut.begin(), f->laidOut.end());
        all.painted.insert(all.painted.end(), f->painted.begin(), f->painted.end());
        all.laidOutCpu.insert(all.laidOutCpu.end(), f->laidOutCpu.begin(), f->laidOutCpu.end());
        all.paintedCpu.insert(all.paintedCpu.end(), f->paintedCpu.begin(), f->paintedCpu.end());
    }

    // A replacing import of 10,000 other records while the home shows.
    double importStall = 0, importMs = 0;
    int importedShown = 0;
    {
        const QList<TotpRecord> incoming = makeRecords(recordCount, 20250101);
        BenchClock importClock;
        importClock.start();
        StallWatch stalls;
        QCoro::waitFor(session->importBackupRecords(incoming, false));
        // Until the home shows the session's new list (its ordering may still be on a worker).
        const QList<TotpRecord> now = session->activeRecords();
        const auto shown = [&] {
            const QList<TotpRecord> visible = home->visibleRecords();
            return !visible.isEmpty() && std::any_of(now.cbegin(), now.cend(), [&visible](const TotpRecord& r) {
                return &r.fields() == &visible.first().fields();
            });
        };
        while (!shown() && importClock.wallMs() < 20000)
            settle(5);
        drain();
        importMs = importClock.wallMs();
        importStall = stalls.longestMs();
        importedShown = int(home->visibleRecords().size());
    }
    field->clear();
    drain();

    // One code revealed: the first card expanded.
    const qint64 firstId = home->visibleRecords().first().id();
    home->setSelectedRecordId(firstId);
    drain();
    auto* card = qobject_cast<TotpRecordCard*>(home->recordList()->itemFor(firstId));
    if (!card || !card->findChild<TotpCodeStrip*>()) {
        std::fprintf(stderr, "no live code strip on screen\n");
        return 1;
    }
    keepRevealed(card->viewState());
    onePane->root.activateWindow();
    const double onePaneIdle = idlePercent(idleSeconds);
    onePane.reset();

    // ---- Two panes: header cards and the detail panel's live code. ----
    auto twoPanes = std::make_unique<HomeWindow>(*session, QSize(1100, 760));
    drain();
    twoPanes->home->setSelectedRecordId(firstId);
    drain();
    auto* panel = twoPanes->root.findChild<TotpDetailPanel*>();
    RecordViewState* panelState = panel ? panel->viewState() : nullptr;
    if (panelState)
        keepRevealed(panelState);
    twoPanes->root.activateWindow();
    const double twoPaneIdle = idlePercent(std::max(1, idleSeconds / 3));
    twoPanes.reset();

    std::printf("platform %s; records: %d (Chinese and Latin titles); load average %s on %d cores\n",
                qPrintable(QGuiApplication::platformName()), recordCount, benchLoadAverage().c_str(),
                QThread::idealThreadCount());
    std::printf("real: SessionController from its bootstrap over the profile's store, ControllerHomeOperations, "
                "TotpHomeScreen; not real: key events sent by the bench, no server\n");
    std::printf("window active: %s%s\n", active ? "yes" : "no", noSessionBus ? "; no session bus (none launched)" : "");
    std::printf("session start over the stored %d records (bootstrap, rows opened): %.1f ms wall\n", recordCount,
                startMs);
    std::printf("first show of the home with %d records (order, cards, layout, paint): %.1f ms wall (%.1f ms CPU "
                "of the UI thread)\n",
                recordCount, showMs, showCpu);
    std::printf("resident memory of the shown home: +%.1f MB over the started session\n", (shownKb - baseKb) / 1024.0);
    std::printf("keystrokes into the real search field, typed and erased (wall time from the key event):\n");
    printKeys(qPrintable(QStringLiteral("Latin (") + latinWords.join(QLatin1Char(' ')) + QStringLiteral("):")),
              latinKeys);
    printKeys(qPrintable(QStringLiteral("Chinese (") + chineseWords.join(QLatin1Char(' ')) + QStringLiteral("):")),
              chineseKeys);
    printKeys("all:", all);
    std::printf("  records left by the first full queries: %d and %d\n", shownForLatin, shownForChinese);
    std::printf("  target key to painted list: median < 16 ms: %s, worst < 50 ms: %s\n",
                verdict(median(all.painted) < 16), verdict(worst(all.painted) < 50));
    std::printf("start to the first painted list (session start + first show): %.1f ms wall\n", startMs + showMs);
    std::printf("replacing import of %d other records with the home shown: %.1f ms to the new "
                "list painted (%d active); longest UI-thread stall %.1f ms, target < 50 ms: %s\n",
                recordCount, importMs, importedShown, importStall, verdict(importStall < 50));
    std::printf("idle CPU of the process, one code revealed on screen, %d records:\n", recordCount);
    std::printf("  one pane (expanded card), %d s: %.2f %% of a core, target < 1 %%: %s\n", idleSeconds,
                onePaneIdle, verdict(onePaneIdle < 1.0));
    std::printf("  two panes (detail panel), %d s: %.2f %% of a core%s\n", std::max(1, idleSeconds / 3), twoPaneIdle,
                panelState ? "" : " (no detail panel found)");
    return 0;
}
