// From the click on the home's settings button to the painted settings page, offscreen, with
// 10,000 records in the session (9,000 active, 1,000 archived): build, lay out and paint, median
// and worst of 20 clicks; target under 50 ms. The page's counts come from the session's records
// in memory, as the controller's adapter reads them. Also printed: the time until the page's
// app-lock values have been read (they arrive after the first paint).
//   settings_page_bench
#include "app/process_device_services.h"
#include "bench_clock.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/file_dialogs.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/storage/app_storage.h"
#include "features/settings/settings_operations.h"
#include "features/settings/settings_screen.h"
#include "widgets/app_navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class NoDialogs : public FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> pickFile(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseSavePath(QString, QString) override { co_return std::nullopt; }
};

// A signed-in session holding the records; counts are taken the way the controller's adapter
// takes them (one pass over the shared record handles).
class LoadedSettingsOperations : public SettingsOperations
{
public:
    explicit LoadedSettingsOperations(const QList<TotpRecord>& records) : _records(records)
    {
        AuthUser user;
        user.id = 1;
        user.username = QStringLiteral("bench");
        user.phone = QStringLiteral("13800138000");
        _user = user;
    }
    std::optional<AuthUser> user() const override { return _user; }
    bool isOffline() const override { return false; }
    bool isSyncing() const override { return false; }
    bool isVaultLocked() const override { return false; }
    SessionThemeMode themeMode() const override { return SessionThemeMode::system; }
    std::optional<QString> locale() const override { return std::nullopt; }
    AppOrientationMode orientationMode() const override { return AppOrientationMode::system; }
    RecordCounts recordCounts() const override
    {
        RecordCounts counts;
        const QList<TotpRecord> all = _records;
        for (const TotpRecord& record : all)
            ++(record.isArchived() ? counts.archived : counts.active);
        return counts;
    }
    QList<TotpRecord> allRecords() const override { return _records; }
    QList<TotpRecord> activeRecords() const override
    {
        QList<TotpRecord> active;
        for (const TotpRecord& record : _records)
            if (!record.isArchived())
                active.append(record);
        return active;
    }
    QCoro::Task<void> setThemeMode(SessionThemeMode) override { co_return; }
    QCoro::Task<void> setLocale(std::optional<QString>) override { co_return; }
    QCoro::Task<void> setOrientationMode(AppOrientationMode) override { co_return; }
    void lockVault() override {}
    QCoro::Task<void> refreshRecords() override { co_return; }
    std::optional<QString> syncMessage() const override { return std::nullopt; }
    void clearSyncMessage() override {}
    std::optional<QString> errorMessage() const override { return std::nullopt; }
    QCoro::Task<int> importBackupRecords(QList<TotpRecord>, bool) override { co_return 0; }
    QCoro::Task<void> logout() override { co_return; }
    BackupRestoreService& backups(QWidget*) override { return _backups; }
    MigrationOperations& migration() override { std::abort(); }
    FeedbackOperations* feedback() override { return nullptr; }
    QuickFillOperations* quickFill() override { return nullptr; }
    std::shared_ptr<ApiClient> apiClient() const override { return nullptr; }

private:
    QList<TotpRecord> _records;
    std::optional<AuthUser> _user;
    NoDialogs _dialogs;
    BackupRestoreService _backups{_dialogs, RescueBackupService::instance()};
};

QList<TotpRecord> makeRecords(int count)
{
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        TotpRecordFields f;
        f.id = i + 1;
        f.name = QStringLiteral("user%1@example.com").arg(i);
        f.issuer = QStringLiteral("Service %1").arg(i % 500);
        f.secret = QStringLiteral("JBSWY3DPEHPK3PXP");
        f.isArchived = i % 10 == 0;
        records.append(TotpRecord(std::move(f)));
    }
    return records;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppStorage::resetForTesting();
    AppLocaleState::setOverrideLocale(QStringLiteral("en"));
    const QList<TotpRecord> records = makeRecords(10000);

    OverlayHost host;
    AppLocalizations::installScope(&host);
    host.resize(960, 680);
    auto* navigator = new AppNavigator;
    host.setContent(navigator);
    auto* home = new QWidget;
    auto* settingsButton = new QPushButton(QStringLiteral("Settings"), home);
    (new QVBoxLayout(home))->addWidget(settingsButton);
    navigator->setRoot(home);
    SettingsScreen* page = nullptr;
    QObject::connect(settingsButton, &QPushButton::clicked, navigator, [&] {
        page = new SettingsScreen(new LoadedSettingsOperations(records), ProcessDeviceServices::make());
        navigator->push(page);
    });
    static_cast<QWidget&>(host).show();
    settle(100);

    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> settled;
    for (int run = 0; run < 21; ++run) {
        BenchClock clock;
        clock.start();
        settingsButton->click();
        host.repaint();
        const double cpuMs = clock.cpuMs();
        const double wallMs = double(clock.wall.nsecsElapsed()) / 1e6;
        while (page->isDetectingBiometric())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double settledMs = double(clock.wall.nsecsElapsed()) / 1e6;
        if (run > 0) { // the first click also warms fonts and icon glyphs
            cpu.push_back(cpuMs);
            wall.push_back(wallMs);
            settled.push_back(settledMs);
        }
        navigator->pop();
        settle(30);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("settings page, 10,000 records (9,000 active, 1,000 archived), 20 clicks after one warm-up\n");
    std::printf("click to painted page:   median %6.1f ms CPU (%6.1f wall), worst %6.1f ms CPU (%6.1f wall)  (target < 50 ms)\n",
                median(cpu), median(wall), worst(cpu), worst(wall));
    std::printf("click to lock values read: median %6.1f ms wall, worst %6.1f ms wall\n", median(settled), worst(settled));
    return 0;
}
