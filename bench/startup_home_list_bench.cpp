// Start-up to the first painted home list over a stored vault of 10,000 device-sealed records,
// offscreen: every step from main to the first frame of the list with its CPU and wall time,
// and the wall time from the moment the device key is available (target under 400 ms). The
// store is written by a child process first, outside the timing; the steps are those of the
// app's start (storage, the app's load of the vault: the rows read in one transaction, each
// opened with the device key on several cores as it comes; the real home screen given the records, shown,
// painted).
//   startup_home_list_bench
#include "app/process_device_services.h"
#include "bench_clock.h"
#include "bench_vault.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/home/home_flow_operations.h"
#include "features/home/home_operations.h"
#include "features/home/totp_home_screen.h"
#include "features/home/empty_vault_guide_operations.h"
#include "widgets/app_navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The session as the home screen sees it right after the start: signed out, records loaded.
class LoadedHomeOperations : public HomeOperations, public HomeFlowOperations, public RecordOperations
{
public:
    HomeFlowOperations& flowOperations() override { return *this; }
    RecordOperations& recordOperations() override { return *this; }
    QList<TotpRecord> records;

    bool isSignedIn() const override { return false; }
    bool isVaultLocked() const override { return false; }
    bool hasSignedOutSealedRecords() const override { return false; }
    bool isBusy() const override { return false; }
    bool isSyncing() const override { return false; }
    bool isOffline() const override { return true; }
    int pendingSyncCount() const override { return 0; }
    bool isZh() const override { return false; }
    std::optional<QString> errorMessage() const override { return std::nullopt; }
    std::optional<QString> takeSyncMessage() override { return std::nullopt; }
    QList<TotpRecord> activeRecords() const override
    {
        QList<TotpRecord> active;
        active.reserve(records.size());
        for (const TotpRecord& record : records) {
            if (!record.isArchived())
                active.append(record);
        }
        return active;
    }
    QList<TotpRecord> allRecords() const override { return records; }
    QCoro::Task<void> saveRecord(TotpRecord) override { co_return; }
    QCoro::Task<void> deleteRecord(qint64) override { co_return; }
    QCoro::Task<void> archiveRecord(qint64) override { co_return; }
    QCoro::Task<void> unarchiveRecord(qint64) override { co_return; }
    QCoro::Task<void> toggleFavoriteRecord(qint64) override { co_return; }
    QCoro::Task<void> renameFolder(QString, QString) override { co_return; }
    QCoro::Task<void> refreshRecords() override { co_return; }
    QCoro::Task<void> logout() override { co_return; }
    QCoro::Task<bool> unlockVault(QWidget*, bool) override { co_return false; }
    QCoro::Task<bool> checkRescueBackup(std::function<bool()>) override { co_return false; }
    QCoro::Task<bool> copySensitive(QString) override { co_return false; }
    struct NoGuide : EmptyVaultGuideOperations
    {
        QCoro::Task<int> importFromGoogleAuthenticatorQr(QWidget*) override { co_return 0; }
        QCoro::Task<int> importFromThirdPartyApps(QWidget*) override { co_return 0; }
        QCoro::Task<bool> restoreFromSystemBackupFile() override { co_return false; }
        QCoro::Task<std::optional<InspectedBackup>> pickBackupFile(QWidget*) override { co_return std::nullopt; }
        QCoro::Task<std::optional<bool>> restoreFromRescueFile(QString) override { co_return std::nullopt; }
        QCoro::Task<int> importBackupRecords(QList<TotpRecord>, bool) override { co_return 0; }
    } guide;
    EmptyVaultGuideOperations& guideOperations() override { return guide; }
};

// Notes the first paint of the record list or anything inside it.
class FirstListPaint : public QObject
{
public:
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen && event->type() == QEvent::Paint) {
            for (QObject* o = watched; o; o = o->parent()) {
                if (o->inherits("GroupedRecordList")) {
                    seen = true;
                    break;
                }
            }
        }
        return false;
    }
};

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Step
{
    const char* name;
    double cpu, wall;
};

} // namespace

int main(int argc, char** argv)
{
    const double cpuBeforeMain = processCpuMs();
    BenchClock fromMain;
    fromMain.start();
    std::vector<Step> steps;
    const auto mark = [&](const char* name) { steps.push_back({name, fromMain.cpuMs(), fromMain.wallMs()}); };

    // Outside the timing: the vault, written by a child before this process starts Qt.
    QTemporaryDir dir;
    BenchClock writing;
    writing.start();
    if (!benchvault::writeVaultInChild(argc, argv, dir.path())) {
        std::fprintf(stderr, "writing the vault failed\n");
        return 1;
    }
    const double writeWall = writing.wallMs();
    fromMain.start();

    benchvault::nameTimeZoneOnce();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    mark("application object");

    benchvault::initStorage(dir.path());
    AppLocaleState::setOverrideLocale(QStringLiteral("en"));
    mark("storage opened");

    const SecretBytes deviceKey = benchvault::deviceKey();
    mark("device key available");
    const std::size_t keyStep = steps.size() - 1;

    // The screen takes the operations over, as it does the app's.
    auto* operations = new LoadedHomeOperations;
    operations->records = benchvault::VaultLoad().open();
    mark("rows read and opened");

    FirstListPaint paint;
    app.installEventFilter(&paint);
    QWidget root;
    AppLocalizations::installScope(&root);
    auto* host = new OverlayHost(&root);
    auto* navigator = new AppNavigator;
    host->setContent(navigator);
    auto* home = new TotpHomeScreen(operations, ProcessDeviceServices::make());
    navigator->setRoot(home);
    root.resize(960, 680);
    host->resize(960, 680);
    mark("home screen built");

    root.show();
    mark("window shown");

    QElapsedTimer waited;
    waited.start();
    while (!paint.seen && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    mark(paint.seen ? "home list painted" : "home list NOT painted within 20 s");

    std::printf("load average (1 min):      %s\n", benchLoadAverage().c_str());
    const qsizetype shown = operations->records.size();
    std::printf("records shown:             %lld of %d (vault written in %.0f ms, not counted)\n",
                static_cast<long long>(shown), benchvault::recordCount, writeWall);
    std::printf("process CPU before main:   %8.1f ms\n", cpuBeforeMain);
    std::printf("step (main thread CPU ms, wall ms in brackets; each since the one before)\n");
    double lastCpu = 0, lastWall = 0;
    for (const Step& step : steps) {
        std::printf("  %-28s %8.1f (%.1f)\n", step.name, step.cpu - lastCpu, step.wall - lastWall);
        lastCpu = step.cpu;
        lastWall = step.wall;
    }
    const Step& key = steps[keyStep];
    const Step& last = steps.back();
    // The rows open on several cores, so the figure is the wall time; the main thread's CPU
    // time is beside it.
    std::printf("main to first painted list:          %8.1f ms wall (%.1f main thread CPU)\n", last.wall, last.cpu);
    std::printf("device key to first painted list:    %8.1f ms wall (%.1f main thread CPU)  (target < 400 ms)\n",
                last.wall - key.wall, last.cpu - key.cpu);
    return paint.seen && shown == benchvault::recordCount ? 0 : 1;
}
