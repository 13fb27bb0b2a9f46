/*
 * Drives the scanner page inside a real navigator, with a fake camera component in place of the
 * hardware. ScannerPage pushes the page and keeps its completion, collect() waits for the answer,
 * and the tests play the outside world by sending detections, lifecycle states, locks, clicks and
 * picked images. The page answers once, with a text or with nothing, and then leaves the
 * navigator, whereas warnings and errors keep it open. The component, the lifecycle and the app
 * lock are passed by address, so they have to be created before the fixture that holds the page.
 */
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/capture/null_qr_scanner_component.h"
#include "core/utils/platform_utils.h"
#include "features/scanner/camera_permission_rationale_dialog.h"
#include "features/scanner/qr_scanner_preview.h"
#include "features/scanner/qr_scanner_screen.h"
#include "support/event_loop_drain.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_qr_scanner_component.h"
#include "support/screen_test_fixture.h"
#include "support/test_device_services.h"
#include "widgets/app_button.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_completion.h"
#include "widgets/scan_frame_view.h"
#include "widgets/toast_widget.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {
using Controller = FakeQrScannerController;

// The page in a navigator, as the home pushes it; answers come through its completion.
struct ScannerPage
{
    // The home widget under the page gives it something to return to, so depth() is 1 again after
    // it closes. The completion is taken before the push and shared, which keeps the answer
    // readable after the page itself is gone.
    ScannerPage(ScreenTestFixture& screen, const DeviceServices& devices, QrScannerScreen::ImagePicker picker = {})
    {
        navigator = new AppNavigator;
        auto* home = new QWidget;
        navigator->setRoot(home);
        screen.host()->setContent(navigator);
        page = new QrScannerScreen(devices, std::move(picker));
        completion = page->completion();
        navigator->push(page);
    }

    AppNavigator* navigator = nullptr;
    // Becomes null when the page is destroyed, and the tests wait for that to know that it has
    // really closed.
    QPointer<QrScannerScreen> page;
    std::shared_ptr<OverlayCompletion> completion;
};

// Awaits the page's answer into `out`.
QCoro::Task<void> collect(std::shared_ptr<OverlayCompletion> completion, std::optional<QString>* out, bool* done)
{
    // Callers drop the returned task; a QCoro task starts at once and carries on without it. The
    // completion is a by-value parameter and so lives as long as the coroutine, but out and done
    // must outlive the wait. done is set last: once it is true, the answer is final.
    std::any value = co_await *completion;
    *out = OverlayCompletion::cast<QString>(std::move(value));
    *done = true;
}

// Makes a picker that answers every call with the same path and can count the calls; an empty
// optional acts as a cancelled pick.
QrScannerScreen::ImagePicker pickerOf(std::optional<QString> path, int* calls = nullptr)
{
    // The coroutine reads its captures through the lambda object, which therefore has to exist
    // during the call. It returns without suspending, so nothing is left running afterwards.
    return [path, calls](QWidget*) -> QCoro::Task<std::optional<QString>> {
        if (calls)
            ++*calls;
        co_return path;
    };
}

QString toastText()
{
    // Empty when no toast is up, so waiting for a text simply goes on instead of reading through a
    // null pointer.
    return AppToast::current() ? AppToast::current()->message() : QString();
}
} // namespace

// One object runs all the cases, so appLock and the process-wide settings carry over from case to
// case until cleanup() resets them.
class QrScannerScreenTest : public QObject
{
    Q_OBJECT

    AppLockState appLock;

    // The page's services: the test's scanner, app lock and lifecycle (none unless given).
    DeviceServices devices(QrScannerComponent& scanner, AppLifecycle* lifecycle = nullptr)
    {
        // Only addresses are handed over. The cases therefore declare the scanner and the
        // lifecycle before the fixture, so that they are destroyed after the page that uses them.
        return TestDeviceServices{.appLock = &appLock, .lifecycle = lifecycle, .qrScanner = &scanner}.services();
    }

private slots:
    // Qt Test calls this after every test function and every data row, including failed ones, so a
    // case that stops early leaves no platform override, lock or toast behind.
    void cleanup()
    {
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        appLock.setLocked(false);
        AppToast::hide();
    }

    void detectionsCloseThePageOnceWithTheFirstText()
    {
        FakeQrScannerComponent scanner;
        ScreenTestFixture screen;
        ScannerPage page(screen, devices(scanner));
        std::optional<QString> answer;
        bool done = false;
        collect(page.completion, &answer, &done);
        // The null test comes first because no controller exists until the page has asked the
        // component for one.
        QTRY_VERIFY(scanner.lastController && scanner.lastController->state().isRunning);
        Controller* controller = scanner.lastController;
        QCOMPARE(controller->startCalls, 1);

        // An empty first code is ignored even when a later one has text.
        controller->emitDetection({QString(), QStringLiteral("otpauth://ignored")});
        // Checked without waiting: the page decides during the emission. Only the first entry
        // counts, so a text behind an empty one does not close the page.
        QVERIFY(!page.page->isHandled());
        controller->emitDetection({QStringLiteral("otpauth://first")});
        // Arrives when the page has already accepted a text but may still exist; the answer must
        // stay the first one.
        controller->emitDetection({QStringLiteral("otpauth://second")});
        QTRY_VERIFY(done);
        QCOMPARE(answer, std::optional<QString>(QStringLiteral("otpauth://first")));
        QTRY_VERIFY(!page.page);
        QCOMPARE(page.navigator->depth(), 1);
    }

    void leavingWhileTheCameraStartsStopsItAfterwards()
    {
        FakeQrScannerComponent scanner;
        // Keeps the start pending until releaseStart(), so the page can be left in the middle of
        // it.
        scanner.configure = [](Controller& controller) { controller.holdStart = true; };
        ScreenTestFixture screen;
        ScannerPage page(screen, devices(scanner));
        QTRY_VERIFY(scanner.lastController && scanner.lastController->state().isStarting);
        QPointer<Controller> controller = scanner.lastController;
        screen.findByName<AppButton>("btn_scanner_back")->click();
        QTRY_VERIFY(!page.page);
        // The answer does not wait for the camera: the completion is done while the start is still
        // pending.
        QVERIFY(page.completion->isDone());
        // The controller must not be stopped in the middle of its start; the stop follows once the
        // start has finished. The counter belongs to the component, so it can still be read after
        // the controller is gone.
        QCOMPARE(scanner.counts->stops, 0);
        QVERIFY(controller);
        controller->releaseStart();
        QTRY_COMPARE(scanner.counts->stops, 1);
        QTRY_VERIFY(!controller); // released once stopped
    }

    void lifecycleAndLockStopAndRestartTheCamera()
    {
        FakeAppLifecycle lifecycle;
        FakeQrScannerComponent scanner;
        ScreenTestFixture screen;
        ScannerPage page(screen, devices(scanner, &lifecycle));
        QTRY_VERIFY(scanner.lastController && scanner.lastController->state().isRunning);
        Controller* controller = scanner.lastController;

        lifecycle.setState(AppLifecycle::State::inactive);
        QTRY_COMPARE(controller->stopCalls, 1);
        QVERIFY(!controller->state().isRunning);
        lifecycle.setState(AppLifecycle::State::resumed);
        QTRY_VERIFY(controller->state().isRunning);
        // One start when the page opened and one on coming back. The same controller is started
        // again, not replaced.
        QCOMPARE(controller->startCalls, 2);

        lifecycle.setState(AppLifecycle::State::paused);
        QTRY_COMPARE(controller->stopCalls, 2);
        // Locked while away: coming back does not start the camera beneath the lock.
        appLock.setLocked(true);
        lifecycle.setState(AppLifecycle::State::resumed);
        // Gives a wrong restart the chance to happen before its absence is checked.
        EventLoopDrain::run();
        QVERIFY(!controller->state().isRunning);
        appLock.setLocked(false);
        // No lifecycle change comes with the unlocking: the app is already resumed, so lifting the
        // lock alone has to start the camera.
        QTRY_VERIFY(controller->state().isRunning);
        // The lock engaging in front stops it too.
        appLock.setLocked(true);
        QTRY_VERIFY(!controller->state().isRunning);
        appLock.setLocked(false);
        QTRY_VERIFY(controller->state().isRunning);
    }

    void withoutPermissionTheLifecycleStartsNothing()
    {
        FakeAppLifecycle lifecycle;
        FakeQrScannerComponent scanner;
        // With this value the page finishes its check without permission and offers the grant
        // button, as the checks below show.
        scanner.state = 0;
        ScreenTestFixture screen;
        ScannerPage page(screen, devices(scanner, &lifecycle));
        QTRY_VERIFY(!page.page->isChecking());
        QVERIFY(!page.page->isPermissionGranted());
        QVERIFY(screen.findByName<QWidget>("btn_scanner_grant")->isVisible());
        lifecycle.setState(AppLifecycle::State::inactive);
        lifecycle.setState(AppLifecycle::State::resumed);
        EventLoopDrain::run();
        // The controller exists even without permission, but coming back to the app must not start
        // it.
        QCOMPARE(scanner.lastController->startCalls, 0);
    }

    void notNowRequestsNothingAndContinueStartsTheCamera()
    {
        FakeQrScannerComponent scanner;
        scanner.state = 0;
        ScreenTestFixture screen;
        ScannerPage page(screen, devices(scanner));
        QTRY_VERIFY(!page.page->isChecking());
        screen.findByName<AppButton>("btn_scanner_grant")->click();
        QTRY_VERIFY(screen.findByName<AppButton>("btn_camera_not_now"));
        screen.findByName<AppButton>("btn_camera_not_now")->click();
        QTRY_VERIFY(!screen.findByName<QWidget>("camera_rationale_dialog"));
        // A request sent late, after the dialog has closed, would show up in the count below.
        EventLoopDrain::run();
        QCOMPARE(scanner.requestCalls, 0);
        QVERIFY(!page.page->isPermissionGranted());

        screen.findByName<AppButton>("btn_scanner_grant")->click();
        QTRY_VERIFY(screen.findByName<AppButton>("btn_camera_agree"));
        screen.findByName<AppButton>("btn_camera_agree")->click();
        QTRY_VERIFY(scanner.lastController->state().isRunning);
        // Exactly one request over both rounds: declining the first time sent none, and agreeing
        // sent one.
        QCOMPARE(scanner.requestCalls, 1);
        QVERIFY(page.page->isPermissionGranted());
    }

    void nullComponentEndsInWarningsAndImageErrors()
    {
        NullQrScannerComponent null;
        ScreenTestFixture screen;
        // The file need not exist: the component gives its error for whatever image it is asked to
        // read.
        ScannerPage page(screen, devices(null), pickerOf(QStringLiteral("/tmp/any.png")));
        QTRY_VERIFY(!page.page->isChecking());
        QVERIFY(!page.page->isPermissionGranted());
        screen.findByName<AppButton>("btn_scanner_grant")->click();
        QTRY_VERIFY(screen.findByName<AppButton>("btn_camera_agree"));
        screen.findByName<AppButton>("btn_camera_agree")->click();
        QTRY_VERIFY(toastText().contains("Camera permission not granted"));

        screen.findByName<AppButton>("btn_scanner_pick_album")->click();
        // The permission warning may still be up, so this waits until the image error has replaced
        // it.
        QTRY_VERIFY(toastText().startsWith("Image recognition error: "));
        QVERIFY(toastText().contains("not available on this device"));
        // Neither failure is an answer: the page stays open and its completion stays pending.
        QVERIFY(page.page && !page.completion->isDone());
    }

    void noCameraShowsTheReasonAndPickingStillWorks()
    {
        FakeQrScannerComponent scanner;
        // Every controller fails to start but can still read images, so picking has to work
        // without a camera.
        scanner.configure = [](Controller& controller) {
            controller.startFailure = QrScannerException::make(QrScannerException::Code::cameraNotFound);
            controller.analyzeTexts = {QStringLiteral("otpauth://picked")};
        };
        for (const auto& [language, reason] : {std::pair{QStringLiteral("en"), QStringLiteral("Failed to start camera: no camera found")},
                                               std::pair{QStringLiteral("zh"), QStringLiteral("摄像头启动失败: 未找到摄像头")}}) {
            for (const QSize size : {QSize(960, 680), QSize(420, 800)}) {
                ScreenTestFixture screen(size, language);
                int picks = 0;
                ScannerPage page(screen, devices(scanner), pickerOf(QStringLiteral("/tmp/code.png"), &picks));
                QTRY_VERIFY(screen.findByName<QWidget>("qr_scanner_error_view")->isVisible());
                QCOMPARE(screen.findByName<QLabel>("qr_scanner_error_text")->text(), reason);
                QVERIFY(!screen.findByName<QWidget>("btn_scanner_torch")->isVisible());
                QVERIFY(!screen.findByName<QWidget>("qr_scanner_frame")->isVisible());
                // Counts the texts the checker looked at. Without the test for more than zero, a
                // page on which it found nothing to check would pass as faultless.
                int checked = 0;
                const QStringList faults = screen.textFaults(&checked);
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
                QVERIFY(checked > 0);
                screen.screenshot(QStringLiteral("qr_scanner_no_camera_%1_%2x%3").arg(language).arg(size.width()).arg(size.height()));

                // Retry runs the check again and tries the camera again.
                const int starts = scanner.lastController->startCalls;
                screen.findByName<AppButton>("btn_scanner_retry")->click();
                QTRY_COMPARE(scanner.lastController->startCalls, starts + 1);
                QTRY_VERIFY(screen.findByName<QWidget>("qr_scanner_error_view")->isVisible());

                std::optional<QString> answer;
                bool done = false;
                collect(page.completion, &answer, &done);
                screen.findByName<AppButton>("btn_scanner_pick_image")->click();
                QTRY_VERIFY(done);
                QCOMPARE(answer, std::optional<QString>(QStringLiteral("otpauth://picked")));
                QCOMPARE(picks, 1);
                // The page has closed by now and lastController may be null, so the paths are
                // compared only while the controller is still there.
                QCOMPARE(scanner.lastController ? scanner.lastController->analyzedPaths : QStringList{"/tmp/code.png"},
                         QStringList{"/tmp/code.png"});
            }
        }
    }

    void imagesWithoutCodeWarnAndCancelledPicksDoNothing()
    {
        FakeQrScannerComponent scanner;
        // The image is read but yields an empty text, which the page treats as no code found.
        scanner.configure = [](Controller& controller) { controller.analyzeTexts = {QString()}; };
        ScreenTestFixture screen;
        std::optional<QString> path = QStringLiteral("/tmp/blank.png");
        // Captures path by reference, so resetting it later turns the next pick into a cancelled
        // one without building a second page.
        ScannerPage page(screen, devices(scanner),
                         [&path](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return path; });
        QTRY_VERIFY(scanner.lastController && scanner.lastController->state().isRunning);
        screen.findByName<AppButton>("btn_scanner_pick_image")->click();
        QTRY_VERIFY(toastText().contains("No valid 2FA QR code found in selected image"));
        // Takes the first warning away, so that a toast seen after the cancelled pick could only
        // come from that pick.
        AppToast::hide();
        path.reset();
        screen.findByName<AppButton>("btn_scanner_pick_image")->click();
        EventLoopDrain::run();
        QVERIFY(!AppToast::current());
        // Still the one image from the first pick: a cancelled pick does not reach the controller.
        QCOMPARE(scanner.lastController->analyzedPaths.size(), 1);
        QVERIFY(!page.completion->isDone());
    }

    // "Enter manually" and Escape leave with no text (the page's bar is its own, not a page
    // bar: Escape is the page's too).
    void leavingWithoutResult_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("enter manually") << false;
        QTest::newRow("Escape") << true;
    }
    void leavingWithoutResult()
    {
        QFETCH(bool, escape);
        FakeQrScannerComponent scanner;
        scanner.state = 0;
        ScreenTestFixture screen;
        ScannerPage page(screen, devices(scanner));
        QTRY_VERIFY(!page.page->isChecking());
        // Starts with a value so that an empty answer at the end proves collect() wrote one; a
        // default-constructed optional would look the same untouched.
        std::optional<QString> answer = QStringLiteral("unset");
        bool done = false;
        collect(page.completion, &answer, &done);
        // The key goes to the back button, a widget inside the page, so this also checks that
        // Escape finds its way up to the page.
        if (escape)
            QTest::keyClick(screen.findByName<AppButton>("btn_scanner_back"), Qt::Key_Escape);
        else
            screen.findByName<AppButton>("btn_scanner_manual")->click();
        QTRY_VERIFY(done);
        QVERIFY(!answer);
        QTRY_VERIFY(!page.page);
    }

    void scanFrameFollowsTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("side");
        QTest::newRow("landscape clamps to 320") << QSize(1000, 600) << 320;
        // 288 is 72 percent of the shorter side, 400. The same share of 600 would be 432 and of
        // 200 would be 144, which the limits of 320 and 180 replace in the other two rows.
        QTest::newRow("portrait") << QSize(400, 800) << 288;
        QTest::newRow("small clamps to 180") << QSize(200, 300) << 180;
    }

    void scanFrameFollowsTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(int, side);
        // Checks the calculation by itself first, so a failure here is told apart from a layout
        // that does not apply it.
        QCOMPARE(QrScannerScreen::scanFrameSide(window), side);
        FakeQrScannerComponent scanner;
        ScreenTestFixture screen(window);
        ScannerPage page(screen, devices(scanner));
        QTRY_VERIFY(page.page->isPermissionGranted());
        // Gives the page exactly the size from the row, whatever the navigator's layout made of
        // it, because the frame's side is worked out from that size.
        page.page->resize(window);
        QTRY_COMPARE(screen.findByName<ScanFrameView>("qr_scanner_frame")->size(), QSize(side, side));
    }

    void cornerMarksAreLShapes()
    {
        const double s = ScanFrameView::cornerBox;
        // Lists the points of a path in drawing order, so the comparisons below also fix where
        // each mark starts and ends.
        const auto points = [](const QPainterPath& path) {
            QList<QPointF> list;
            for (int i = 0; i < path.elementCount(); ++i)
                list << QPointF(path.elementAt(i));
            return list;
        };
        // The middle point is the corner of the L. The first argument selects top and the second
        // left: (true, true) bends at (0, 0), (true, false) at (s, 0), (false, true) at (0, s) and
        // (false, false) at (s, s).
        QCOMPARE(points(ScanFrameView::cornerPath(true, true)), (QList<QPointF>{{0, s}, {0, 0}, {s, 0}}));
        QCOMPARE(points(ScanFrameView::cornerPath(true, false)), (QList<QPointF>{{0, 0}, {s, 0}, {s, s}}));
        QCOMPARE(points(ScanFrameView::cornerPath(false, true)), (QList<QPointF>{{0, 0}, {0, s}, {s, s}}));
        QCOMPARE(points(ScanFrameView::cornerPath(false, false)), (QList<QPointF>{{s, 0}, {s, s}, {0, s}}));
    }

    void torchShowsOnlyOffTheDesktop()
    {
        FakeQrScannerComponent scanner;
        // The controller reports a torch that is off, so when the button is hidden below, the
        // platform is the reason and not a missing torch.
        scanner.configure = [](Controller& controller) { controller.torchWhenRunning = QrScannerController::TorchState::off; };
        {
            ScreenTestFixture screen(QSize(420, 800));
            ScannerPage page(screen, devices(scanner));
            QTRY_VERIFY(scanner.lastController && scanner.lastController->state().isRunning);
            QVERIFY(!screen.findByName<QWidget>("btn_scanner_torch")->isVisible());
        }
        // Set before the second page is built, after the first has gone with its block; cleanup()
        // takes the override away again.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        ScreenTestFixture screen(QSize(420, 800));
        ScannerPage page(screen, devices(scanner));
        QTRY_VERIFY(scanner.lastController && scanner.lastController->state().isRunning);
        auto* torch = screen.findByName<AppButton>("btn_scanner_torch");
        QTRY_VERIFY(torch->isVisible());
        QCOMPARE(torch->toolTip(), QStringLiteral("Tap to turn on flashlight"));
        torch->click();
        // The tip names what the next tap will do, so it changes only after the torch is on, which
        // has to be awaited.
        QTRY_COMPARE(torch->toolTip(), QStringLiteral("Tap to turn off flashlight"));
        QCOMPARE(scanner.lastController->torchCalls, 1);
    }

    void pagesPassTheTextCheckerInBothLanguages()
    {
        FakeQrScannerComponent scanner;
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            for (const QSize size : {QSize(960, 680), QSize(420, 800)}) {
                const QString tag = language + "_" + QString::number(size.width()) + "x" + QString::number(size.height());
                // Set back in every round, because the second half of the round before left it at
                // 0.
                scanner.state = 1;
                {
                    // The block ends the first fixture and its page before the next one opens, so
                    // the two pages do not share the component at the same time.
                    ScreenTestFixture screen(size, language);
                    ScannerPage page(screen, devices(scanner));
                    QTRY_VERIFY(scanner.lastController && scanner.lastController->state().isRunning);
                    const QStringList faults = screen.textFaults();
                    QVERIFY2(faults.isEmpty(), qPrintable(tag + ": " + faults.join('\n')));
                    screen.screenshot("qr_scanner_camera_" + tag);
                }
                scanner.state = 0;
                ScreenTestFixture screen(size, language);
                ScannerPage page(screen, devices(scanner));
                QTRY_VERIFY(!page.page->isChecking());
                QStringList faults = screen.textFaults();
                QVERIFY2(faults.isEmpty(), qPrintable(tag + ": " + faults.join('\n')));
                screen.screenshot("qr_scanner_permission_" + tag);
                screen.findByName<AppButton>("btn_scanner_grant")->click();
                QTRY_VERIFY(screen.findByName<QWidget>("camera_rationale_dialog"));
                // Lets the dialog finish its layout, so the text check and the screenshot see its
                // final size.
                QCoreApplication::processEvents();
                faults = screen.textFaults();
                QVERIFY2(faults.isEmpty(), qPrintable(tag + " rationale: " + faults.join('\n')));
                screen.screenshot("camera_rationale_" + tag);
            }
        }
    }
};

QTEST_MAIN(QrScannerScreenTest)
#include "qr_scanner_screen_test.moc"
