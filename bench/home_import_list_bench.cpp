// A 10,000-record import while the home is shown, in the real app (bench_app.h: the root view
// from the app's start-up over a profile of 10,000 records): the import flow's session call
// as the third-party import sheet makes it after its preview (ControllerMigrationOperations::
// importBackupRecords, merging), awaited in the event loop; meanwhile a 1 ms timer on the UI
// thread measures how late it fires. Figures: the longest pause of the UI thread from the
// import's start until the home's list with the 20,000 records is painted (target < 50 ms),
// the pauses over 16 and 50 ms, the import's and the whole refresh's wall time.
//   home_import_list_bench [--rounds N]
#include "bench_app.h"

#include "app/process_device_services.h"
#include "features/migration/controller_migration_operations.h"

#include <QTemporaryDir>

int main(int argc, char** argv)
{
    if (const std::optional<int> seeded = benchapp::seedIfAsked(argc, argv))
        return *seeded;
    QTemporaryDir profile;
    if (!benchapp::useSeededProfile(profile.path()))
        return 1;
    QApplication app(argc, argv);
    const benchapp::RunningApp running = benchapp::startSeededApp();
    if (!running.home)
        return 1;
    QWidget* window = running.root;
    benchapp::settle(500);
    benchapp::FrameProbe frames(window);
    benchapp::PauseProbe pauses;

    const QList<TotpRecord> incoming = benchapp::makeRecords(benchapp::recordCount, 7, 1000000);
    const int expected = 2 * benchapp::recordCount;
    ControllerMigrationOperations operations(running.session, ProcessDeviceServices::make());
    TotpHomeScreen* home = running.home;
    GroupedRecordList* list = home->recordList();

    BenchClock clock;
    clock.start();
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

    benchapp::printSetting("import: 10,000 records merged through the import flow's session call while the home is "
                           "shown");
    std::printf("records added: %d; the home shows %d of %d afterwards%s\n", added, int(home->visibleRecords().size()),
                expected, painted ? "" : " (the new list was NOT painted)");
    std::printf("import call done after %.1f ms wall; new list painted after %.1f ms wall (UI-thread CPU %.1f ms)\n",
                importMs, paintedMs, clock.cpuMs());
    std::printf("longest UI-thread pause (1 ms timer's lateness): %.1f ms; pauses >= 16 ms: %d, >= 50 ms: %d; "
                "longest frame %.1f ms\n",
                pauses.worstMs(), pauses.over16(), pauses.over50(), frames.longestFrameMs());
    std::printf("target: longest pause < 50 ms: %s\n", benchapp::verdict(pauses.worstMs() < 50));
    delete running.root;
    return painted && added == benchapp::recordCount ? 0 : 1;
}
