/*
 * Drives the settings tiles, the quick fill options dialog and the about dialog as live widgets
 * and checks what a user would see. A test puts its widget into the screen fixture's host, brings
 * a service, bridge or fake to a known state, then looks up child widgets by object name and
 * compares text, visibility and enabled state. Tests with a matching _data function run once per
 * row, and the fixture and the platform override are renewed around each run. Work that finishes
 * through the event loop is awaited with QTRY macros, TaskWaiter or a drain before the result is
 * judged. Many tests also hand the finished screen to the fixture's checkLooks under a name of
 * their own.
 */
#include "core/api/api_client.h"
#include "core/localization/app_localizations.h"
#include "core/services/auto_update/update_service.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/bridges/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/settings/about_app_dialog.h"
#include "features/settings/desktop_quick_fill_options_dialog.h"
#include "features/settings/passkey_provider_tile.h"
#include "features/settings/software_update_tile.h"
#include "support/event_loop_drain.h"
#include "support/fake_credential_store.h"
#include "support/fake_settings_operations.h"
#include "support/screen_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/app_icon_view.h"
#include "widgets/app_toast.h"
#include "widgets/linear_progress_bar.h"
#include "widgets/list_tile.h"
#include "widgets/status_pill.h"
#include "widgets/toast_widget.h"
#include "widgets/toggle_switch.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Describes an available version 3.4.0, above the 3.3.0 that the tiles report as current. The size
// is left to the caller because the size line depends on it: the row with size 0 expects no such
// line.
UpdateInfo offer(qint64 size)
{
    UpdateInfo info;
    info.hasUpdate = true;
    info.latestVersionName = QStringLiteral("3.4.0");
    info.sizeBytes = size;
    return info;
}

// A provider that is on for passwords while the ROM has not handed it the passkeys.
class RomDesyncBridge : public NativePasskeyBridge
{
public:
    // Completes without ever suspending. Everything is reported as supported and only romDesync
    // signals trouble, so the tile has to react to that flag and not to a missing capability.
    QCoro::Task<NativePasskeyStatus> getStatus() override
    {
        NativePasskeyStatus status;
        status.supported = true;
        status.osVersionOk = true;
        status.autofillSupported = true;
        status.romDesync = true;
        co_return status;
    }
    QCoro::Task<bool> openSystemSettings() override { co_return false; }
};

// Treats a missing widget and a hidden one alike, so the result of find can be passed in
// unchecked. isVisible also needs every ancestor to be visible, so a label inside a hidden row
// counts as not shown.
bool shown(QWidget* widget)
{
    return widget && widget->isVisible();
}

// A client of the given server address; empty: the build without a server.
std::shared_ptr<ApiClient> clientOf(const QString& baseUrl)
{
    // Waits for the asynchronous creation to finish, so the caller gets a ready client. Each
    // client has a credential store of its own and shares no credentials with another test.
    ApiClientOptions options;
    options.baseUrl = baseUrl;
    options.store = std::make_shared<FakeCredentialStore>();
    return TaskWaiter::wait(ApiClient::create(options));
}
} // namespace

// The tiles of the settings page that follow a service of their own: the updater, the
// passkey provider and quick fill, and the about dialog.
class SettingsTilesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> _screen;

    // Gives null when no widget matches, which the tests use to see that a dialog has gone. The
    // plain QWidget default is enough for visibility checks; name the type when its text or state
    // is read. Valid only between init and cleanup, as it goes through _screen.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return _screen->findByName<T>(name);
    }

private slots:
    // Qt Test calls this before every test function and again before every data row. Storage and
    // platform are set before the fixture is built, so anything that reads them during
    // construction already sees the test values.
    void init()
    {
        TestAppStorage::useFreshMemory();
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        _screen = std::make_unique<ScreenTestFixture>(QSize(520, 400));
    }
    // Runs after a failed test as well. The widgets are destroyed while the platform override
    // still holds, and only then is the override removed, so no widget sees the platform change
    // under it.
    void cleanup()
    {
        _screen.reset();
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
    }

    // In the text columns an empty string means that the widget must not be shown at all, not that
    // it shows an empty text.
    void updateTileFollowsEveryStatus_data()
    {
        // The status travels as an int, which QFETCH can read without the enum being registered as
        // a meta type; the test casts it back.
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("sizeLine");
        QTest::addColumn<bool>("indeterminate");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("spinner");
        // 15 × 1024 × 1024 bytes, which the tile prints as 15.0 MB. Half of it is 7864320 bytes,
        // printed as 7.5 MB.
        const qint64 mb15 = 15728640;
        QTest::newRow("idle") << int(UpdateStatus::idle) << 0.0 << qint64(0) << "Current v3.3.0 · Tap to check" << ""
                              << "" << "" << false << false << false << false;
        QTest::newRow("checking") << int(UpdateStatus::checking) << 0.0 << qint64(0) << "Checking for updates..." << ""
                                  << "" << "" << false << false << false << true;
        QTest::newRow("up to date") << int(UpdateStatus::noUpdate) << 0.0 << qint64(0) << "Up to date · v3.3.0" << ""
                                    << "" << "" << false << false << false << false;
        QTest::newRow("half of 15 MB") << int(UpdateStatus::downloading) << 0.5 << mb15 << "Downloading version v3.4.0"
                                       << "Downloading" << "50%" << "7.5 MB of 15.0 MB downloaded" << false << false
                                       << false << false;
        // Pins two different roundings. 99.9 percent is cut down to 99%, so 100% does not appear
        // early, while 0.999 of 15 MB is about 14.985 MB and is rounded to 15.0 MB.
        QTest::newRow("almost done") << int(UpdateStatus::downloading) << 0.999 << mb15 << "Downloading version v3.4.0"
                                     << "Downloading" << "99%" << "15.0 MB of 15.0 MB downloaded" << false << false
                                     << false << false;
        // With no progress and no known size the bar is indeterminate and the size line is hidden,
        // yet the percent label still reads 0%.
        QTest::newRow("not started, no size") << int(UpdateStatus::downloading) << 0.0 << qint64(0)
                                              << "Downloading version v3.4.0" << "Downloading" << "0%" << "" << true
                                              << false << false << false;
        // Progress above 1 is held at 1 for both labels: 100% and not 170%, and 15.0 MB and not
        // 25.5 MB.
        QTest::newRow("progress beyond 1") << int(UpdateStatus::downloading) << 1.7 << mb15
                                           << "Downloading version v3.4.0" << "Downloading" << "100%"
                                           << "15.0 MB of 15.0 MB downloaded" << false << false << false << false;
        // Once the download is complete the percent, the bar and the size line disappear, and the
        // restart control takes their place. The tile no longer counts as busy.
        QTest::newRow("ready") << int(UpdateStatus::readyToRestart) << 1.0 << mb15 << "Version v3.4.0 downloaded"
                               << "Ready" << "" << "" << false << true << false << false;
        QTest::newRow("installing") << int(UpdateStatus::installing) << 1.0 << mb15 << "Installing update..." << ""
                                    << "" << "" << false << false << false << true;
        QTest::newRow("failed") << int(UpdateStatus::failed) << 0.0 << qint64(0) << "Update failed · Tap to retry" << ""
                                << "" << "" << false << false << true << false;
    }
    void updateTileFollowsEveryStatus()
    {
        QFETCH(int, status);
        QFETCH(double, progress);
        QFETCH(qint64, size);
        QFETCH(QString, subtitle);
        QFETCH(QString, badge);
        QFETCH(QString, percent);
        QFETCH(QString, sizeLine);
        QFETCH(bool, indeterminate);
        QFETCH(bool, restart);
        QFETCH(bool, retry);
        QFETCH(bool, spinner);
        // Declared before the service so that it is destroyed after it: the updates folder exists
        // for the service's whole life and is removed with its contents at the end of the row.
        QTemporaryDir dir;
        UpdateServiceOptions options;
        options.updatesFolder = dir.path();
        UpdateService service(options);
        auto* tile = new SoftwareUpdateTile(clientOf(QStringLiteral("https://api.example.test")), service);
        _screen->host()->setContent(tile);
        // The tile follows the service as it changes, from whatever it showed before.
        service.setStateForTesting(UpdateStatus::idle, 0, std::nullopt);
        const bool downloading = UpdateStatus(status) == UpdateStatus::downloading;
        // Idle, checking and up to date carry no offer. The other statuses get one, since
        // subtitles such as "Downloading version v3.4.0" take their version from it.
        service.setStateForTesting(UpdateStatus(status), progress,
                                   status == int(UpdateStatus::idle) || status == int(UpdateStatus::checking)
                                           || status == int(UpdateStatus::noUpdate)
                                       ? std::nullopt
                                       : std::optional<UpdateInfo>(offer(size)));
        QCOMPARE(tile->title(), QStringLiteral("Software Update"));
        QCOMPARE(tile->subtitle(), subtitle);
        // Visibility is compared before the text is read. A failing QCOMPARE returns from the test
        // function, so the lookup that follows is dereferenced only when the label is known to be
        // there.
        QCOMPARE(shown(find(QStringLiteral("software_update_badge"))), !badge.isEmpty());
        if (!badge.isEmpty())
            QCOMPARE(find<QLabel>(QStringLiteral("software_update_badge"))->text(), badge);
        QCOMPARE(shown(find(QStringLiteral("software_update_percent"))), !percent.isEmpty());
        if (!percent.isEmpty())
            QCOMPARE(find<QLabel>(QStringLiteral("software_update_percent"))->text(), percent);
        QCOMPARE(shown(find(QStringLiteral("software_update_progress"))), downloading);
        QCOMPARE(shown(find(QStringLiteral("software_update_size"))), !sizeLine.isEmpty());
        if (!sizeLine.isEmpty())
            QCOMPARE(find<QLabel>(QStringLiteral("software_update_size"))->text(), sizeLine);
        // The indeterminate column has a meaning only during a download, because in the other
        // statuses the progress area is hidden.
        if (downloading)
            QCOMPARE(find<LinearProgressBar>(QStringLiteral("software_update_bar"))->isIndeterminate(), indeterminate);
        QCOMPARE(shown(find(QStringLiteral("software_update_restart"))), restart);
        QCOMPARE(shown(find(QStringLiteral("software_update_retry"))), retry);
        // A download counts as busy although its spinner column is false: it reports through the
        // bar. Checking and installing are the rows that expect a spinner.
        QCOMPARE(tile->isBusy(), spinner || downloading);
        _screen->checkLooks(QStringLiteral("software_update_") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // Sets each busy status in turn on one tile and taps it. The tap must neither move the service
    // to another status nor raise a toast.
    void busyUpdateTileIgnoresTaps()
    {
        QTemporaryDir dir;
        UpdateServiceOptions options;
        options.updatesFolder = dir.path();
        UpdateService service(options);
        auto* tile = new SoftwareUpdateTile(nullptr, service);
        _screen->host()->setContent(tile);
        for (UpdateStatus busy : {UpdateStatus::checking, UpdateStatus::downloading, UpdateStatus::installing}) {
            service.setStateForTesting(busy, 0.3, offer(100));
            tile->click();
            // Lets work that the tap may have queued run first; without this the checks below
            // could pass before any reaction had a chance to happen.
            EventLoopDrain::run();
            QCOMPARE(service.status(), busy);
            QVERIFY(!AppToast::current());
        }
    }

    // Without a server address there is nothing to check: the tile shows the version, and
    // neither a failure nor a way to retry, in either language; a tap starts nothing.
    void updateTileWithoutAServer()
    {
        QTemporaryDir dir;
        UpdateServiceOptions options;
        options.updatesFolder = dir.path();
        UpdateService service(options);
        auto* tile = new SoftwareUpdateTile(clientOf(QString()), service);
        _screen->host()->setContent(tile);
        // No state is set on the service here: the text has to come from its initial idle status
        // together with a client that has no server address.
        QCOMPARE(tile->subtitle(), QStringLiteral("Current v3.3.0 · Update check not available"));
        QVERIFY(!shown(find(QStringLiteral("software_update_retry"))));
        QVERIFY(!tile->isTappable());
        // The missing server is a plain fact about the build, so the subtitle must not be painted
        // in the error colour.
        QVERIFY(tile->subtitleLabel()->palette().color(QPalette::WindowText)
                != AppColors::of(tile, AppColorRole::Error));
        // Clicks from code although the tile is not tappable, to see that the click itself has no
        // effect either.
        tile->click();
        EventLoopDrain::run();
        QCOMPARE(service.status(), UpdateStatus::idle);
        QVERIFY(!AppToast::current());
        _screen->checkLooks(QStringLiteral("software_update_no_server_en"));
        // Switches the language under the existing tile, so it must translate itself again without
        // being rebuilt.
        _screen->setLanguage(QStringLiteral("zh"));
        QCOMPARE(tile->subtitle(), QStringLiteral("当前版本 v3.3.0 · 暂不支持检查更新"));
        _screen->checkLooks(QStringLiteral("software_update_no_server_zh"));
    }

    // The two capabilities vary separately: the second row takes away the hotkey and the third
    // takes away typing, leaving a dialog that can only copy.
    void quickFillOptionsFollowTheHost_data()
    {
        QTest::addColumn<bool>("hotkeySupported");
        QTest::addColumn<bool>("autoTypeSupported");
        QTest::newRow("both") << true << true;
        QTest::newRow("no hotkey") << false << true;
        QTest::newRow("copy only") << true << false;
    }
    void quickFillOptionsFollowTheHost()
    {
        QFETCH(bool, hotkeySupported);
        QFETCH(bool, autoTypeSupported);
        // Auto-type was opted into earlier, on a session that could type.
        TaskWaiter::wait(DesktopAutofillService::instance().setAutoTypeEnabled(true));
        DesktopAutofillCapabilities capabilities;
        capabilities.globalHotkeySupported = hotkeySupported;
        capabilities.autoTypeSupported = autoTypeSupported;
        capabilities.hotkeyLabel = QStringLiteral("Ctrl+Alt+L");
        auto* page = new QWidget;
        _screen->host()->setContent(page);
        _screen->resize(QSize(960, 680));
        // The outer optional tells whether the dialog has finished, the inner one holds what it
        // returned. Without the outer level, a dialog still open could not be told from one that
        // closed with no outcome.
        std::optional<std::optional<DesktopQuickFillOptionsDialog::Outcome>> outcome;
        // The coroutine uses its captures after suspending, so the closure must outlive it. That
        // is why the lambda is a named local; calling it as a temporary would destroy the captures
        // while the dialog is still open.
        auto run = [&]() -> QCoro::Task<void> {
            auto show = DesktopQuickFillOptionsDialog::show(page, DesktopAutofillService::instance(), capabilities, true, true);
            outcome = co_await std::move(show);
        };
        // A QCoro task starts at once and runs until its first suspension, so the dialog can come
        // up while the test carries on below.
        auto task = run();
        QTRY_VERIFY(find(QStringLiteral("quick_fill_options_dialog")));
        QCOMPARE(shown(find(QStringLiteral("quick_fill_hotkey_tile"))), hotkeySupported);
        auto* autoType = find<ToggleSwitch>(QStringLiteral("quick_fill_auto_type_switch"));
        QCOMPARE(autoType->isEnabled(), autoTypeSupported);
        // The switch shows the stored opt-in combined with the capability. The opt-in is on in all
        // rows, so in the "copy only" row the switch must be both disabled and off.
        QCOMPARE(autoType->isChecked(), autoTypeSupported);
        QCOMPARE(find<ListTile>(QStringLiteral("quick_fill_auto_type_tile"))->subtitle(),
                 autoTypeSupported ? QStringLiteral("Allow Ctrl+T in Quick Fill to type username + password")
                                   : QStringLiteral("Copy-only in current desktop session (Wayland or missing xdotool)"));
        _screen->checkLooks(QStringLiteral("quick_fill_options_") + QString::fromLatin1(QTest::currentDataTag()), 4);
        if (hotkeySupported) {
            QCOMPARE(find<ListTile>(QStringLiteral("quick_fill_hotkey_tile"))->title(),
                     QStringLiteral("Global Hotkey (Ctrl+Alt+L)"));
            auto* hotkey = find<ToggleSwitch>(QStringLiteral("quick_fill_hotkey_switch"));
            QVERIFY(hotkey->isChecked());
            hotkey->click();
            // Off although no host took the call.
            QTRY_VERIFY(!hotkey->isChecked());
            // Reads the setting back from the service, so the click must have been stored and not
            // only drawn on the switch.
            QVERIFY(!TaskWaiter::wait(DesktopAutofillService::instance().isGlobalHotkeyEnabled()));
        }
        // Tries both ways to change the setting, the disabled switch and the row around it.
        // Neither may alter the stored value that is read next.
        if (!autoTypeSupported) {
            autoType->click();
            find<ListTile>(QStringLiteral("quick_fill_auto_type_tile"))->click();
            EventLoopDrain::run();
        }
        // The stored opt-in is left as it was where typing is unsupported.
        QVERIFY(TaskWaiter::wait(DesktopAutofillService::instance().isAutoTypeEnabled()));
        find<AppButton>(QStringLiteral("quick_fill_open"))->click();
        QTRY_VERIFY(outcome.has_value());
        // Wrapping the expected value makes an empty outcome compare as different, so a dialog
        // that closed without a choice fails here.
        QVERIFY(*outcome == std::optional(DesktopQuickFillOptionsDialog::Outcome::openQuickFill));
    }

    // An empty pill text means that the pill must be hidden. Both desktop rows expect the same
    // guide text, while Android expects its own and also the counts line.
    void passkeyTileByPlatform_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("guide");
        QTest::addColumn<bool>("tappable");
        QTest::newRow("linux") << "linux" << "Quick Fill"
                               << "Use Ctrl+Shift+L Quick Fill & Chrome Extension for browser autofill. Tap to configure "
                                  "desktop options."
                               << true;
        QTest::newRow("windows") << "windows" << "Quick Fill"
                                 << "Use Ctrl+Shift+L Quick Fill & Chrome Extension for browser autofill. Tap to "
                                    "configure desktop options."
                                 << true;
        // Without a native side: the platform's fallback with the local counts.
        QTest::newRow("android") << "android" << ""
                                 << "Tap here to jump directly to System Credential Provider settings" << true;
    }
    void passkeyTileByPlatform()
    {
        QFETCH(QString, os);
        QFETCH(QString, pill);
        QFETCH(QString, guide);
        QFETCH(bool, tappable);
        // Replaces the Linux default from init before the tile is built, so the tile is
        // constructed for the platform of this row.
        PlatformUtils::setOperatingSystemForTesting(os);
        auto* ops = new FakeSettingsOperations;
        // One record has a password and a passkey, the other only a TOTP secret. Both add to the
        // password count and one to the passkey count, hence "2 passwords · 1 passkeys synced"
        // below.
        ops->records = {TestRecordBuilder(1, QStringLiteral("a")).password(QStringLiteral("pw")).passkey(QStringLiteral("c1")),
                        TestRecordBuilder(2, QStringLiteral("b")).secret(QStringLiteral("JBFHX9CSUMMI2IFV"))};
        auto* holder = new QWidget;
        // Gives the fake the holder as its parent, so it lives as long as the holder and is
        // deleted with it, with no separate cleanup.
        ops->setParent(holder);
        auto* tile = new PasskeyProviderTile(ops, TestDeviceServices{}.services(), holder);
        auto* layout = new QVBoxLayout(holder);
        layout->addWidget(tile);
        _screen->host()->setContent(holder);
        // Gives pending work of the new tile a chance to finish before its texts are compared.
        EventLoopDrain::run();
        QCOMPARE(tile->subtitle(), guide);
        QCOMPARE(shown(find(QStringLiteral("passkey_provider_status_pill"))), !pill.isEmpty());
        if (!pill.isEmpty())
            QCOMPARE(find<StatusPill>(QStringLiteral("passkey_provider_status_pill"))->text(), pill);
        QCOMPARE(tile->isTappable(), tappable);
        QCOMPARE(shown(find(QStringLiteral("passkey_provider_counts"))), os == QLatin1String("android"));
        if (os == QLatin1String("android"))
            QCOMPARE(find<QLabel>(QStringLiteral("passkey_provider_counts"))->text(),
                     QStringLiteral("2 passwords · 1 passkeys synced"));
    }

    // The troubleshooting dialog's own dismiss text, in both languages.
    void passkeyRomDesyncDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }
    void passkeyRomDesyncDialog()
    {
        QFETCH(QString, language);
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        // The bridge stays a local object and the tile's services refer to it by pointer, so it
        // has to stay in scope while the dialog is being used.
        RomDesyncBridge bridge;
        _screen->resize(QSize(440, 760));
        _screen->setLanguage(language);
        auto* holder = new QWidget;
        auto* tile = new PasskeyProviderTile(nullptr, TestDeviceServices{.passkeys = &bridge}.services(), holder);
        (new QVBoxLayout(holder))->addWidget(tile);
        _screen->host()->setContent(holder);
        // The expected texts come from the same localization table in the row's language. The test
        // therefore fixes which text each button carries, and the wording itself can change
        // freely.
        const AppLocalizations texts(language);
        // Waits until the bridge's status has reached the tile. The tap below depends on it: a
        // click made earlier might not lead to the troubleshooting dialog.
        QTRY_COMPARE(find<AppButton>(QStringLiteral("passkey_provider_action_chip"))->label(),
                     texts.passkeyProviderTroubleshootAction());
        tile->click();
        QTRY_VERIFY(find(QStringLiteral("passkey_rom_desync_dialog")));
        auto* dismiss = find<AppButton>(QStringLiteral("passkey_rom_desync_dialog_cancel"));
        QCOMPARE(dismiss->label(), texts.passkeyProviderRomDesyncDismiss());
        QCOMPARE(find<AppButton>(QStringLiteral("passkey_rom_desync_dialog_confirm"))->label(),
                 texts.passkeyProviderRomDesyncOpenSettings());
        _screen->checkLooks(QStringLiteral("passkey_rom_desync_") + language, 3);
        dismiss->click();
        // Dismissing need not remove the dialog at once, so the lookup is repeated until it finds
        // nothing.
        QTRY_VERIFY(!find(QStringLiteral("passkey_rom_desync_dialog")));
    }

    // The first record's password is blank and does not count, although the record has passkeys.
    // The secret in the second and the password in the third give 2. Passkeys are counted one by
    // one and not per record, so the first record alone gives 2.
    void localCountsOfThePasskeyTile()
    {
        const QList<TotpRecord> active = {
            TestRecordBuilder(1, QStringLiteral("a")).password(QStringLiteral("  ")).passkey(QStringLiteral("c1")).passkey(QStringLiteral("c2")),
            TestRecordBuilder(2, QStringLiteral("b")).secret(QStringLiteral("JBFHX9CSUMMI2IFV")),
            TestRecordBuilder(3, QStringLiteral("c")).password(QStringLiteral("pw")),
        };
        QCOMPARE(PasskeyProviderTile::countActivePasswords(active), 2);
        QCOMPARE(PasskeyProviderTile::countActivePasskeys(active), 2);
    }

    void aboutDialogInBothLanguages()
    {
        _screen->resize(QSize(440, 760));
        auto* page = new QWidget;
        _screen->host()->setContent(page);
        // The task is kept in a local and not awaited: it would finish only after the dialog
        // closes, and the test has to work with the dialog while it is open.
        auto task = AboutAppDialog::show(page);
        QTRY_VERIFY(find(QStringLiteral("about_app_dialog")));
        QVERIFY(find(QStringLiteral("about_app_icon_fallback")));
        QCOMPARE(find<QLabel>(QStringLiteral("about_app_version"))->text(), QStringLiteral("v3.3.0 · Desktop"));
        // Kept to show that the description changes with the language, without fixing its wording
        // in either one.
        const QString english = find<QLabel>(QStringLiteral("about_app_description"))->text();
        _screen->checkLooks(QStringLiteral("about_en"), 8);
        // The dialog stays open during the switch. Its description has to change, while the name
        // and the version line read the same in both languages.
        _screen->setLanguage(QStringLiteral("zh"));
        QVERIFY(find<QLabel>(QStringLiteral("about_app_description"))->text() != english);
        QCOMPARE(find<QLabel>(QStringLiteral("about_app_name"))->text(), QStringLiteral("Quendrel TOTP"));
        QCOMPARE(find<QLabel>(QStringLiteral("about_app_version"))->text(), QStringLiteral("v3.3.0 · Desktop"));
        _screen->checkLooks(QStringLiteral("about_zh"), 8);
        find<AppButton>(QStringLiteral("about_app_got_it"))->click();
        QTRY_VERIFY(!find(QStringLiteral("about_app_dialog")));
    }
};

// Supplies main with the application object that widgets need, then runs the slots. The moc output
// is included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(SettingsTilesTest)
#include "settings_tiles_test.moc"
