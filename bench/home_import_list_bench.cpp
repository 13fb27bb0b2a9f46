// A 10,000-record import while the home is shown, in the real app (bench_app.h: the root view
// from the app's start-up over a profile of 10,000 records): the import flow's session call
// as the third-party import sheet makes it after its preview (ControllerMigrationOperations::
// importBackupRecords, merging), awaited in the event loop; meanwhile a 1 ms timer on the UI
// thread measures how late it fires. Figures: the longest pause of the UI thread from the
// import's start until the home's list with the 20,000 records is painted (target < 50 ms),
// the pauses over 16 and 50 ms, the import's and the whole refresh's wall time. With --top N,
// the N longest pauses, each with the event deliveries of the UI thread that ran in it (the
// receiver's class, its parent's, the event type, its wall and CPU time): what to cut.
//   home_import_list_bench [--top N]
#include "bench_app.h"

#include "app/process_device_services.h"
#include "features/migration/controller_migration_operations.h"

#include <QTemporaryDir>

#include <chrono>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One event the UI thread handled, from its start to its end.
struct Delivery
{
    qint64 startNs = 0;
    qint64 endNs = 0;
    // The UI thread's CPU time in it: far below the wall time, the thread waited for a core.
    double cpuMs = 0;
    std::string what;
};

// The application, timing each outermost event delivery while asked to; deliveries of 0.1 ms
// and more are kept.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    void record(bool on) { _recording = on; }
    const std::vector<Delivery>& deliveries() const { return _deliveries; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!_recording || _depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        const QEvent::Type type = event->type();
        std::string what = receiver->metaObject()->className();
        if (QObject* parent = receiver->parent())
            what += std::string(" of ") + parent->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            what += " \"" + receiver->objectName().toStdString() + "\"";
        const qint64 start = nowNs();
        const double cpuStart = BenchClock::cpuNow();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 end = nowNs();
        --_depth;
        if (end - start >= 100000)
            _deliveries.push_back(
                {start, end, BenchClock::cpuNow() - cpuStart, what + " (event " + std::to_string(int(type)) + ")"});
        return handled;
    }

private:
    std::vector<Delivery> _deliveries;
    bool _recording = false;
    int _depth = 0;
};

// Every lateness of a 1 ms timer on the UI thread, with when the late tick came.
class PauseLog : public QObject
{
public:
    PauseLog()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            const qint64 now = nowNs();
            const double cpu = BenchClock::cpuNow();
            _pauses.push_back({now, (now - _last) / 1e6 - 1.0, cpu - _lastCpuMs});
            _last = now;
            _lastCpuMs = cpu;
        });
    }
    void start()
    {
        _last = nowNs();
        _lastCpuMs = BenchClock::cpuNow();
        _timer.start();
    }
    void stop() { _timer.stop(); }

    double worstMs() const
    {
        double worst = 0;
        for (const Pause& pause : _pauses)
            worst = std::max(worst, pause.lateMs);
        return worst;
    }
    int countAtLeast(double ms) const
    {
        return int(std::count_if(_pauses.cbegin(), _pauses.cend(), [ms](const Pause& p) { return p.lateMs >= ms; }));
    }

    // The `count` longest pauses, each with the deliveries that overlap it.
    void print(int count, const std::vector<Delivery>& deliveries, qint64 originNs) const
    {
        std::vector<Pause> sorted = _pauses;
        std::sort(sorted.begin(), sorted.end(), [](const Pause& a, const Pause& b) { return a.lateMs > b.lateMs; });
        for (int i = 0; i < count && i < int(sorted.size()); ++i) {
            const Pause& pause = sorted[std::size_t(i)];
            const qint64 end = pause.endNs;
            const qint64 begin = end - qint64((pause.lateMs + 1.0) * 1e6);
            std::printf("pause %d: %.1f ms (UI-thread CPU %.1f ms), ending at %.1f ms\n", i + 1, pause.lateMs,
                        pause.cpuMs, (end - originNs) / 1e6);
            // Short deliveries by what they were: many small ones add up too.
            std::map<std::string, std::pair<int, double>> shorter;
            for (const Delivery& d : deliveries) {
                if (d.endNs <= begin || d.startNs >= end)
                    continue;
                if (d.endNs - d.startNs < 2000000) {
                    auto& [n, ms] = shorter[d.what];
                    ++n;
                    ms += (d.endNs - d.startNs) / 1e6;
                    continue;
                }
                std::printf("    %6.1f ms (CPU %5.1f ms)  %s\n", (d.endNs - d.startNs) / 1e6, d.cpuMs, d.what.c_str());
            }
            for (const auto& [what, counted] : shorter) {
                if (counted.second >= 1.0)
                    std::printf("    %6.1f ms in %d shorter  %s\n", counted.second, counted.first, what.c_str());
            }
        }
    }

private:
    struct Pause
    {
        qint64 endNs = 0;
        double lateMs = 0;
        // The UI thread's CPU time since the tick before.
        double cpuMs = 0;
    };
    QTimer _timer;
    qint64 _last = 0;
    double _lastCpuMs = 0;
    std::vector<Pause> _pauses;
};

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> seeded = benchapp::seedIfAsked(argc, argv))
        return *seeded;
    QTemporaryDir profile;
    if (!benchapp::useSeededProfile(profile.path()))
        return 1;
    int top = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--top") == 0)
            top = std::atoi(argv[i + 1]);
    }
    TimedApplication app(argc, argv);
    const benchapp::RunningApp running = benchapp::startSeededApp();
    if (!running.home)
        return 1;
    QWidget* window = running.root;
    benchapp::settle(500);
    benchapp::FrameProbe frames(window);

    const QList<TotpRecord> incoming = benchapp::makeRecords(benchapp::recordCount, 7, 1000000);
    const int expected = 2 * benchapp::recordCount;
    ControllerMigrationOperations operations(running.session, ProcessDeviceServices::make());
    TotpHomeScreen* home = running.home;
    GroupedRecordList* list = home->recordList();

    PauseLog pauses;
    BenchClock clock;
    const qint64 originNs = nowNs();
    clock.start();
    app.record(top > 0);
    pauses.start();
    frames.resetLongest();
    bool imported = false;
    int added = -1;
    double importMs = 0;
    auto import = [&]() -> QCoro::Task<void> {
        auto task = operations.importBackupRecords(incoming, true);
        added = co_await std::move(task);
        importMs = clock.wallMs();
        imported = true;
    };
    import();
    benchapp::waitUntil([&] { return imported; }, 120000);
    // The new list painted: the first frame that paints the list once the home holds it.
    bool painted = false;
    while (!painted && clock.wallMs() < 120000) {
        if (home->visibleRecords().size() == expected) {
            frames.arm([list](QWidget* widget) { return benchapp::isInside(widget, list); });
            list->update();
            painted = benchapp::waitUntil([&] { return frames.done(); }, 20000);
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    const double paintedMs = clock.wallMs();
    // One more tick, so a pause that ends with the last frame is counted.
    benchapp::settle(5);
    pauses.stop();
    app.record(false);

    benchapp::printSetting("import: 10,000 records merged through the import flow's session call while the home is "
                           "shown");
    std::printf("records added: %d; the home shows %d of %d afterwards%s\n", added, int(home->visibleRecords().size()),
                expected, painted ? "" : " (the new list was NOT painted)");
    std::printf("import call done after %.1f ms wall; new list painted after %.1f ms wall (UI-thread CPU %.1f ms)\n",
                importMs, paintedMs, clock.cpuMs());
    std::printf("longest UI-thread pause (1 ms timer's lateness): %.1f ms; pauses >= 16 ms: %d, >= 50 ms: %d; "
                "longest frame %.1f ms\n",
                pauses.worstMs(), pauses.countAtLeast(16), pauses.countAtLeast(50), frames.longestFrameMs());
    std::printf("target: longest pause < 50 ms: %s\n", benchapp::verdict(pauses.worstMs() < 50));
    if (top > 0) {
        // The monotonic clock's reading at the start, for a profile taken with it (perf -k CLOCK_MONOTONIC).
        std::printf("the import started at %.6f s of the monotonic clock\n", originNs / 1e9);
        pauses.print(top, app.deliveries(), originNs);
    }
    delete running.root;
    return painted && added == benchapp::recordCount ? 0 : 1;
}
