/*
 * Covers what begins around the home screen once it is up: the update timer, the global hotkey
 * and, through the capture flow, the saved toast and the review prompt.
 * HomeStartupServices::attach ties the first two to a screen and holds them back until its first
 * frame, so the tests wait with QTRY and drain the event loop before claiming that nothing
 * happened. Lock state, message transport, toast and locale are shared by the whole process, so
 * cleanup puts them back after each test.
 */
#include "app/home_startup_services.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/auto_update/update_service.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/bridges/method_channel.h"
#include "features/growth/growth_nudge_service.h"
#include "features/home/controller_home_operations.h"
#include "features/home/home_capture_flow.h"
#include "features/home/totp_home_screen.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "support/event_loop_drain.h"
#include "support/event_spy.h"
#include "support/fake_timer_queue.h"
#include "support/home_test_window.h"
#include "support/pending_task.h"
#include "support/recording_device_host.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
using Window = HomeTestWindow;

TotpRecord record(const QString& name)
{
    return TestRecordBuilder(0, name).issuer(QStringLiteral("GitHub")).secret(QStringLiteral("JBFHX9CSUMMI2IFV"));
}
} // namespace

class HomeStartupServicesTest : public QObject
{
    Q_OBJECT

    // A fresh review-prompt service each test, as at a new start.
    std::unique_ptr<GrowthNudgeService> _growth;

    // The services get a plain pointer to _growth, so they are good only until the next init
    // replaces it. The updater stays null unless a test brings its own.
    DeviceServices devices(UpdateService* updater = nullptr) const
    {
        return TestDeviceServices{.growth = _growth.get(), .updates = updater}.services();
    }

private slots:
    void init() { _growth = std::make_unique<GrowthNudgeService>(ClipboardGuardService::instance()); }
    // Runs after a failed test too, so one that stops while the app is locked does not leave the
    // next one locked.
    void cleanup()
    {
        AppLockState::instance().setLocked(false);
        MethodChannel::setTransport(nullptr);
        AppToast::hide();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void theUpdaterStartsOnceThreeSecondsAfterTheFirstFrame()
    {
        QTemporaryDir dir;
        FakeTimerQueue timers;
        UpdateServiceOptions options;
        options.updatesFolder = dir.filePath(QStringLiteral("updates"));
        // The updater is told this is no test run so that it starts as usual; its timer lands in
        // the fake queue, and nobody waits three seconds.
        options.isTestRun = [] { return false; };
        options.timerFactory = timers.factory();
        UpdateService updater(options);

        SessionTestFixture fixture;
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        {
            Window first(new ControllerHomeOperations(*session, devices(&updater)), {960, 680}, QStringLiteral("en"),
                         devices(&updater));
            HomeStartupServices::attach(first.home, session->apiClient(), devices(&updater));
            QTRY_COMPARE(timers.pendingCount(), 1);
            QCOMPARE(timers.pendingDelays(), std::vector<std::chrono::milliseconds>{3000ms});
        }
        // A new home screen (after a new sign-in) starts nothing more.
        Window second(new ControllerHomeOperations(*session, devices(&updater)), {960, 680}, QStringLiteral("en"),
                      devices(&updater));
        HomeStartupServices::attach(second.home, session->apiClient(), devices(&updater));
        // Gives a second timer the chance to be queued before the count is read; the one left is
        // from the first screen.
        EventLoopDrain::run();
        QCOMPARE(timers.pendingCount(), 1);
    }

    // None of them starts before the home's first frame: the window shows first.
    void theyStartOnlyAfterTheHomesFirstFrame()
    {
        SessionTestFixture fixture;
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        // The service is shared, so a listener left by an earlier test would let the wait below
        // pass without proving anything.
        QVERIFY(!DesktopAutofillService::instance().hasHotkeyListener());
        // Built by hand instead of with Window so that the spy is in place before anything is
        // shown.
        QWidget root;
        AppLocalizations::installScope(&root);
        auto* host = new OverlayHost(&root);
        auto* navigator = new AppNavigator;
        host->setContent(navigator);
        auto* home = new TotpHomeScreen(new ControllerHomeOperations(*session, devices()), devices());
        HomeStartupServices::attach(home, session->apiClient(), devices());
        navigator->setRoot(home);
        std::optional<bool> listeningAtFirstPaint;
        // Notes the listener state at home's first paint only. An event filter runs before the
        // widget handles the event, so this is the state before that frame is drawn.
        EventSpy spy([&](QObject* watched, QEvent* event) {
            if (watched == home && event->type() == QEvent::Paint && !listeningAtFirstPaint)
                listeningAtFirstPaint = DesktopAutofillService::instance().hasHotkeyListener();
        });
        home->installEventFilter(&spy);
        root.resize(960, 680);
        host->resize(960, 680);
        root.show();
        QTRY_VERIFY(DesktopAutofillService::instance().hasHotkeyListener());
        // An empty optional would mean home was never painted, so comparing with a set false
        // checks both.
        QCOMPARE(listeningAtFirstPaint, std::optional<bool>(false));
    }

    // Presses while the app lock is up open nothing, then or later; after unlocking, presses
    // give one palette; once the screen is gone they reach nothing.
    void theHotkeyOpensOnePaletteOnlyWhileTheScreenLivesUnlocked()
    {
        SessionTestFixture fixture;
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        auto host = std::make_shared<RecordingDeviceHost>();
        MethodChannel::setTransport(host);
        waitForTask(session->saveRecord(record(QStringLiteral("ann"))));
        // Counts the dialogs in the widget tree, since isShowing cannot tell one from two.
        const auto palettes = [](const Window& w) {
            return w.root.findChildren<DesktopQuickFillDialog*>(QStringLiteral("desktop_quick_fill_dialog")).size();
        };
        {
            Window w(new ControllerHomeOperations(*session, devices()), {960, 680}, QStringLiteral("en"), devices());
            HomeStartupServices::attach(w.home, session->apiClient(), devices());
            QTRY_VERIFY(DesktopAutofillService::instance().hasHotkeyListener());

            AppLockState::instance().setLocked(true);
            for (int press = 0; press < 3; ++press)
                host->post(QStringLiteral("onGlobalQuickFillHotkey"));
            EventLoopDrain::run();
            QVERIFY(!w.host->hasLayers());
            AppLockState::instance().setLocked(false);
            // This second drain catches presses that were stored while locked and would open a
            // palette after unlocking.
            EventLoopDrain::run();
            QVERIFY(!w.host->hasLayers());

            host->post(QStringLiteral("onGlobalQuickFillHotkey"));
            // Sent before the first press has been seen to open anything; the drain below gives it
            // the chance to stack a second palette.
            host->post(QStringLiteral("onGlobalQuickFillHotkey"));
            QTRY_VERIFY(DesktopQuickFillDialog::isShowing());
            EventLoopDrain::run();
            QCOMPARE(w.host->layers().size(), 1);
            QCOMPARE(palettes(w), 1);
            w.host->closeAll();
            QTRY_VERIFY(!DesktopQuickFillDialog::isShowing());
        }
        // The window died with the scope above and must take the listener with it, so the next
        // press finds no one.
        QVERIFY(!DesktopAutofillService::instance().hasHotkeyListener());
        host->post(QStringLiteral("onGlobalQuickFillHotkey"));
        EventLoopDrain::run();
        QVERIFY(!DesktopQuickFillDialog::isShowing());
    }

    void theThirdSavedRecordShowsSavedThenThePrompt()
    {
        SessionTestFixture fixture;
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        // This record goes in through the session, without the capture flow. The next save makes
        // two and must bring no prompt; the one after makes three.
        waitForTask(session->saveRecord(record(QStringLiteral("ann"))));
        Window w(new ControllerHomeOperations(*session, devices()), {960, 680}, QStringLiteral("en"), devices());
        // The flag is set when the task ends, so the test can look at the window while the save is
        // still running.
        const auto saved = std::make_shared<bool>(false);
        markDone(w.home->captureFlow()->persistRecord(record(QStringLiteral("bob"))), saved);
        QTRY_VERIFY(*saved);
        QCOMPARE(w.toast(), QStringLiteral("Saved GitHub"));
        EventLoopDrain::run();
        QVERIFY(!w.root.findChild<QWidget*>(QStringLiteral("highlight_review_dialog")));

        *saved = false;
        markDone(w.home->captureFlow()->persistRecord(record(QStringLiteral("cid"))), saved);
        QTRY_VERIFY(w.root.findChild<QWidget*>(QStringLiteral("highlight_review_dialog")));
        // The "Saved" toast came first and is still up beside the prompt.
        QCOMPARE(w.toast(), QStringLiteral("Saved GitHub"));
        // The save has ended while the prompt is still open, so the flow does not wait for its
        // answer.
        QVERIFY(*saved);
    }

    void aCancelledEditorShowsNeither()
    {
        SessionTestFixture fixture;
        std::unique_ptr<SessionController> session = fixture.bootstrap();
        // Three records already exist, so a prompt that went by the count alone, without a save,
        // would show here.
        for (const char* name : {"ann", "bob", "cid"})
            waitForTask(session->saveRecord(record(QString::fromLatin1(name))));
        Window w(new ControllerHomeOperations(*session, devices()), {960, 680}, QStringLiteral("en"), devices());
        AppToast::hide();
        const auto done = std::make_shared<bool>(false);
        markDone(w.home->captureFlow()->createRecord(), done);
        QTRY_VERIFY(w.host->hasLayers());
        // Closing the layers is the cancel, and createRecord must still come to its end.
        w.host->closeAll();
        QTRY_VERIFY(*done);
        EventLoopDrain::run();
        QVERIFY(!w.root.findChild<QWidget*>(QStringLiteral("highlight_review_dialog")));
        QCOMPARE(w.toast(), QString());
    }
};

QTEST_MAIN(HomeStartupServicesTest)
#include "home_startup_services_test.moc"
