/*
 * Feeds QR codes, passkey codes and clipboard text into the home screen's capture flow and checks
 * where each one ends: in the editor, in the import preview, in a toast or in silence. A test
 * builds a Home, which joins an offline session, a window and the home screen, then starts one
 * coroutine of the flow and turns the event loop until a widget appears or the flow's done flag is
 * set. Fakes take the place of the camera, the device channel, the import and the clipboard
 * source, so a test decides when each of them answers and with what. The platform override,
 * channel transport, system clipboard and toast are shared by the whole process, so they are reset
 * after each test.
 */
#include "core/localization/app_localizations.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/capture/null_qr_scanner_component.h"
#include "core/services/platform/clipboard_text_source.h"
#include "core/utils/platform_utils.h"
#include "features/editor/totp_edit_screen.h"
#include "features/home/controller_home_operations.h"
#include "features/home/home_capture_flow.h"
#include "features/home/totp_home_screen.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "support/editor_values_text.h"
#include "support/event_loop_drain.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_qr_scanner_component.h"
#include "support/held_import_worker.h"
#include "support/import_test_support.h"
#include "support/pending_task.h"
#include "support/recording_device_host.h"
#include "support/screen_test_fixture.h"
#include "support/session_test_fixture.h"
#include "support/test_device_services.h"
#include "support/text_checker.h"
#include "support/ui_screenshot.h"
#include "widgets/app_button.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/toast_widget.h"

#include <QCborMap>
#include <QClipboard>
#include <QElapsedTimer>
#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QPromise>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {
// Digits, period and algorithm differ from the 6, 30 and SHA1 that a bare secret gets, so a field
// lost between the link and the saved record shows up as a default in the comparison.
const QString gitHubLink = QStringLiteral(
    "otpauth://totp/GitHub:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=GitHub&algorithm=SHA256&digits=8&period=60");
// Carries one account with the same name, issuer and secret as the link above, but the preview
// lists it as 6/30/SHA1, so the two inputs can be told apart by their results.
const QString gitHubMigration = QStringLiteral(
    "otpauth-migration://offline?data=Ci0KCkhlbGxvId6tvu8SEWFsaWNlQGV4YW1wbGUuY29tGgZHaXRIdWIgASgBMAIQARgBIAAoki"
    "E%3D");

// The session's operations with the crash reports kept, and an import that fails when asked.
class CaptureOperations : public ControllerHomeOperations
{
public:
    using ControllerHomeOperations::ControllerHomeOperations;

    // Messages in the order they were reported; a handled outcome must leave this empty, and an
    // unexpected failure must add exactly one.
    QStringList reports;
    void reportCaptureFailure(QString message) override { reports.append(message); }

    // Has no existing records for an import to meet and a scan that finds nothing, so the throw in
    // the import is the one thing it contributes to a flow.
    struct FailingImport : MigrationOperations
    {
        // Read when the import runs, so a test can set it after the home is built, as long as it
        // does so before confirming the preview.
        QString failure;
        FakeFileDialogs dialogs;
        QList<TotpRecord> existingRecords() const override { return {}; }
        // The co_return is not reached, yet it makes this function a coroutine: the exception is
        // kept in the task and comes out where the caller awaits it. Without it the throw would
        // leave the plain call itself, before there was a task to await.
        QCoro::Task<int> importBackupRecords(QList<TotpRecord>, bool) override
        {
            throw std::runtime_error(failure.toStdString());
            co_return 0;
        }
        FileDialogs& fileDialogs(QWidget*) override { return dialogs; }
        QCoro::Task<std::optional<QString>> scanQrCode(QWidget*) override { co_return std::nullopt; }
    } failingImport;
    // Looked at on each call of migrationOperations(), so turning it on after the home exists
    // affects the next import.
    bool importFails = false;
    MigrationOperations* migrationOperations() override
    {
        // The failing import is a member, so the pointer handed out stays valid as long as this
        // object does and is not the caller's to delete.
        return importFails ? &failingImport : ControllerHomeOperations::migrationOperations();
    }
};

// The home over a real offline session, in a window with its navigator, scanning with
// the test's scanner.
struct Home
{
    // The order of the fields matters. They are initialised from top to bottom, so the session
    // exists before its controller, and both the controller and the devices exist before the
    // operations that use them. They are destroyed in reverse, so the window's fixture goes while
    // the controller and devices are still there.
    TestDeviceServices devices;
    SessionTestFixture session;
    std::unique_ptr<SessionController> controller = session.bootstrap();
    ScreenTestFixture screen;
    // Kept under its concrete type, so that tests reach the reports and the import switch of the
    // same object the home screen was given.
    CaptureOperations* operations = new CaptureOperations(*controller, devices.services());
    AppNavigator* navigator = new AppNavigator;
    TotpHomeScreen* home = new TotpHomeScreen(operations, devices.services());

    // The defaults give a wide English window without a test scanner or clipboard source; tests
    // that pass no source put their text on the system clipboard instead. A scanner or source
    // passed in is held by pointer, so it is declared before the Home and outlives it.
    explicit Home(QrScannerComponent* scanner = nullptr, QSize size = QSize(960, 680),
                  const QString& language = QStringLiteral("en"), ClipboardTextSource* clipboardText = nullptr)
        : devices{.clipboardText = clipboardText, .qrScanner = scanner}, screen(size, language)
    {
        // The navigator enters the window before the home becomes its root, and the pending events
        // are then handled once, so a test starts with a window that has settled.
        screen.host()->setContent(navigator);
        navigator->setRoot(home);
        QCoreApplication::processEvents();
    }
    // Returns null when no such widget exists, which lets the waits use it as a condition both for
    // something appearing and for something going away.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return screen.findByName<T>(name);
    }
    // Looked up afresh on each call, so it turns null once the editor has closed; don't keep the
    // pointer across a close.
    TotpEditScreen* editor() const { return find<TotpEditScreen>(QStringLiteral("totp_edit_screen")); }
    BatchImportPreviewSheet* preview() const
    {
        return find<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet"));
    }
};

// No toast reads as an empty string, so comparing with an empty text is how the tests say that
// nothing was announced.
QString toastText()
{
    return AppToast::current() ? AppToast::current()->message() : QString();
}

// A clipboard whose text arrives only when the test hands it over, as a long one from another
// program takes seconds to; it notes whether the reading dialog had been painted when asked.
class HeldClipboardText : public ClipboardTextSource, public QObject
{
public:
    // The promise is started here so that its future can be awaited before there is an answer. The
    // filter sits on the application because the dialog doesn't exist yet and so can't be watched
    // directly.
    HeldClipboardText()
    {
        _promise.start();
        qApp->installEventFilter(this);
    }
    // A fetch still waiting gets an empty text. A promise destroyed unfinished would cancel its
    // future instead, and the waiting coroutine would then ask for a result that isn't there. If
    // the test has already answered, this call changes nothing.
    ~HeldClipboardText() override
    {
        qApp->removeEventFilter(this);
        answer(QString());
    }

    // Set as soon as the fetch begins, before any text exists, so a test can wait for the moment
    // the clipboard is asked.
    bool asked = false;
    // A snapshot from the moment of asking; a dialog painted later does not change it, which is
    // what makes the order of painting and asking testable.
    bool dialogPaintedWhenAsked = false;
    // The caller's own drop flag, kept so that a test can see it turn true when the reading is
    // cancelled. It is unset until the fetch, so check it before reading through it.
    Dropped dropped;

    // The fields are filled before the first suspension. Awaiting the future then gives control
    // back to the event loop rather than blocking it, and result() returns at once because the
    // coroutine resumes only when the promise has finished.
    QCoro::Task<QString> text(Dropped whenDropped) override
    {
        asked = true;
        dialogPaintedWhenAsked = _dialogPainted;
        dropped = std::move(whenDropped);
        QFuture<QString> arrival = _promise.future();
        co_await arrival;
        co_return arrival.result();
    }

    // Only the first answer counts. The result has to be added before finish(), since a finished
    // promise takes no more results.
    void answer(const QString& text)
    {
        if (_answered)
            return;
        _answered = true;
        _promise.addResult(text);
        _promise.finish();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The paint may reach a child of the dialog rather than the dialog itself, so the parents
        // are walked up to the top. An object that is no widget casts to null and ends the loop at
        // once. The flag is only ever added to, so one paint is enough.
        if (event->type() == QEvent::Paint) {
            for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget())
                _dialogPainted |= widget->objectName() == QLatin1String("file_reading_dialog");
        }
        // The event is only watched; returning true would swallow it, and nothing in the
        // application would be painted or clicked.
        return false;
    }

private:
    QPromise<QString> _promise;
    bool _answered = false;
    bool _dialogPainted = false;
};

// A clipboard that answers its texts at once, one per fetch, in order.
class ClipboardTexts : public ClipboardTextSource
{
public:
    explicit ClipboardTexts(QStringList texts) : _texts(std::move(texts)) {}
    // Finishes without suspending and ignores the drop flag. Each fetch removes the text it
    // returns, so two imports in a row get the first and then the second text, and further fetches
    // get an empty one.
    QCoro::Task<QString> text(Dropped) override { co_return _texts.isEmpty() ? QString() : _texts.takeFirst(); }

private:
    QStringList _texts;
};

// Runs the home's scan until the scanner page's camera runs, then lets it read `text`.
void scan(Home& h, FakeQrScannerComponent& component, const QString& text, const std::shared_ptr<bool>& done)
{
    // The flow is started, not awaited, because it can't finish until this same function has
    // supplied the code.
    markDone(h.home->captureFlow()->_openScanner(), done);
    QTRY_VERIFY(h.find(QStringLiteral("qr_scanner_screen")));
    // The controller pointer is checked first because it may still be unset; the code is then sent
    // only to a camera that reports itself running.
    QTRY_VERIFY(component.lastController && component.lastController->state().isRunning);
    component.lastController->emitDetection({text});
    // On return the scanner page is gone but the flow may still be at work, so callers go on to
    // wait for the preview or for the done flag.
    QTRY_VERIFY(!h.find(QStringLiteral("qr_scanner_screen")));
}
} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name, which Qt Test calls
// once per row. A row therefore gets its own Home and its own cleanup, and can't lean on what an
// earlier row left behind.
class HomeCaptureTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test and each row, also after a failed one. Without it a
    // pretended platform, a fake channel or an old toast would carry over into the next test.
    void cleanup()
    {
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        MethodChannel::setTransport(nullptr);
        QGuiApplication::clipboard()->clear();
        AppToast::hide();
    }

    // Codes that never reach the editor end in their notice, or in nothing at all.
    void scannedCodesWithoutARecord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");
        // The empty toast expects silence: a code of nothing but spaces is passed over without a
        // notice.
        QTest::newRow("spaces") << "    " << "";
        QTest::newRow("passkey sign-in") << "FIDO:/abc"
                                         << "Cross-device Passkey QR detected. Please scan it with your phone to verify.";
        QTest::newRow("counter-based link")
            << "otpauth://hotp/Legacy:carol?secret=MFRGGZDFMZTWQ2LK&counter=7"
            << "Counter-based HOTP is not supported; only time-based TOTP is supported.";
        QTest::newRow("not a code") << "hello, world!" << "Invalid 2FA QR code. Please scan a valid otpauth:// TOTP QR code.";
        QTest::newRow("export without entries") << import_test::migrationLinks().value("no_usable_entry")
                                                << "No 2FA records found in Google migration QR";
    }

    void scannedCodesWithoutARecord()
    {
        QFETCH(QString, text);
        QFETCH(QString, toast);
        FakeQrScannerComponent component;
        Home h(&component);
        // Clears whatever was shown during setup, so the toast read at the end can only come from
        // the scan.
        AppToast::hide();
        const auto done = std::make_shared<bool>(false);
        scan(h, component, text, done);
        QTRY_VERIFY(*done);
        QCOMPARE(toastText(), toast);
        QVERIFY(!h.editor());
        QVERIFY(!h.preview());
        // These codes are expected outcomes, so they must not be passed on as capture failures.
        QVERIFY(h.operations->reports.isEmpty());
    }

    // The quick action's scan: the link's fields in the editor; saving lists the record.
    void aScannedLinkOpensTheEditorAndSavingListsIt()
    {
        FakeQrScannerComponent component;
        Home h(&component);
        h.home->captureFlow()->showQuickActions();
        QWidget* action = nullptr;
        // The lookup is repeated on every poll because the action exists only once the quick
        // actions have opened, and the click waits until it is visible.
        QTRY_VERIFY((action = h.find(QStringLiteral("action_scan_qr"))) && action->isVisible());
        QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
        QTRY_VERIFY(component.lastController && component.lastController->state().isRunning);
        // Two links arrive in a single detection; the editor must take the first, so neither
        // \"Second\" nor its secret may appear in the values below.
        component.lastController->emitDetection({gitHubLink, QStringLiteral("otpauth://totp/Second?secret=AAAA")});
        QTRY_VERIFY(h.editor());
        QCOMPARE(describeEditorValues(h.editor()->values()), QStringLiteral("GitHub|alice@example.com|JBFHX9CSUMMI2IFV|8|60|SHA256"));
        h.find<QAbstractButton>(QStringLiteral("btn_save_credential"))->click();
        QTRY_COMPARE(h.controller->activeRecords().size(), 1);
        const TotpRecord saved = h.controller->activeRecords().first();
        QCOMPARE(import_test::describe(saved), QStringLiteral("alice@example.com | GitHub | JBFHX9CSUMMI2IFV | 8/60/SHA256 | ~ | ~ | ~ | ~ | "));
        // The record reaches the session first and the home's list follows it, hence a second wait
        // instead of a plain comparison.
        QTRY_COMPARE(h.home->visibleRecords().size(), 1);
        QCOMPARE(toastText(), QStringLiteral("Saved GitHub"));
    }

    // The store starts empty, so merging and overwriting both end with one record; the wording of
    // the toast is what tells the two modes apart.
    void aScannedExportGoesThroughThePreview_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QString>("toast");
        QTest::newRow("merge") << true << "Successfully imported 1 accounts from Google Authenticator";
        QTest::newRow("overwrite") << false << "Successfully overwritten 1 accounts from Google Authenticator";
    }

    void aScannedExportGoesThroughThePreview()
    {
        QFETCH(bool, merge);
        QFETCH(QString, toast);
        FakeQrScannerComponent component;
        Home h(&component);
        const auto done = std::make_shared<bool>(false);
        scan(h, component, gitHubMigration, done);
        QTRY_VERIFY(h.preview());
        QVERIFY(h.find<QLabel>(QStringLiteral("batch_import_source"))->text().contains(QLatin1String("Google Authenticator")));
        QCOMPARE(import_test::describeAll(h.preview()->selection().records()),
                 QStringList{"alice@example.com | GitHub | JBFHX9CSUMMI2IFV | 6/30/SHA1 | ~ | ~ | Imported from Google "
                             "Authenticator | ~ | "});
        // Merging applies unless overwrite is picked, so the merge row confirms the preview as it
        // opened.
        if (!merge)
            h.find<QAbstractButton>(QStringLiteral("batch_import_overwrite"))->click();
        h.find<AppButton>(QStringLiteral("batch_import_confirm"))->click();
        QTRY_VERIFY(*done);
        QCOMPARE(toastText(), toast);
        // Compared without waiting: the import must be complete in the session by the time the
        // flow ends, while the list on the screen may catch up later.
        QCOMPARE(h.controller->activeRecords().size(), 1);
        QTRY_COMPARE(h.home->visibleRecords().size(), 1);
    }

    // A failure that is no unreadable code: reported without the secrets it names, then shown.
    void anUnexpectedFailureIsReportedWithoutSecrets()
    {
        FakeQrScannerComponent component;
        Home h(&component);
        // Turned on before the scan, since the flow asks for its migration operations once the
        // code has been read. The preview still opens, and the failure comes when it is confirmed.
        h.operations->importFails = true;
        h.operations->failingImport.failure =
            QStringLiteral("store refused otpauth://totp/GitHub?secret=JBFHX9CSUMMI2IFV");
        const auto done = std::make_shared<bool>(false);
        scan(h, component, gitHubMigration, done);
        QTRY_VERIFY(h.preview());
        h.find<AppButton>(QStringLiteral("batch_import_confirm"))->click();
        QTRY_VERIFY(*done);
        // The toast shows the message as it was thrown, while the report below must differ from it
        // by leaving out the secret.
        QCOMPARE(toastText(), h.operations->failingImport.failure);
        QCOMPARE(h.operations->reports.size(), 1);
        // Only the text before the link is compared, so the test does not fix what the report puts
        // in the link's place.
        QVERIFY2(h.operations->reports[0].startsWith(QLatin1String("QR scan or parse failure: store refused ")),
                 qPrintable(h.operations->reports[0]));
        QVERIFY(!h.operations->reports[0].contains(QLatin1String("JBFHX9CSUMMI2IFV")));
    }

    // No scanner on the platform (as on Windows): the explanation, then the refusal, and the
    // scanner page never opens.
    void withoutAScannerTheCameraIsRefused()
    {
        NullQrScannerComponent none;
        Home h(&none);
        const auto done = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_openScanner(), done);
        QTRY_VERIFY(h.find(QStringLiteral("camera_rationale_dialog")));
        // Declining the explanation is the user's own choice, so the flow ends without a toast.
        h.find<AppButton>(QStringLiteral("btn_camera_not_now"))->click();
        QTRY_VERIFY(*done);
        QCOMPARE(toastText(), QString());

        *done = false;
        // The flag is set back first, as the wait for this second round would otherwise pass at
        // once on the result of the first.
        markDone(h.home->captureFlow()->_openScanner(), done);
        QTRY_VERIFY(h.find(QStringLiteral("camera_rationale_dialog")));
        h.find<AppButton>(QStringLiteral("btn_camera_agree"))->click();
        QTRY_VERIFY(*done);
        QCOMPARE(toastText(), QStringLiteral("Camera permission not granted. You can use \"Manual Input\"."));
        QVERIFY(!h.find(QStringLiteral("qr_scanner_screen")));
    }

    // The system scanner fails to start: a longer error toast whose action opens the editor.
    void aScannerThatCannotStartOffersManualInput()
    {
        Home h;
        // Switched after the home is built and before the scan starts, so the flow takes the
        // system scanner's path, which is answered by the fake channel below.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ohos"));
        auto device = std::make_shared<RecordingDeviceHost>();
        // The permission is granted so that the flow gets as far as the scan call; the error there
        // is then the only cause of the toast.
        device->answers.insert(QStringLiteral("checkCameraPermission"), ChannelReply::success(true));
        device->answers.insert(QStringLiteral("scanBarcode"), ChannelReply::error("BUSY", "scanner busy"));
        MethodChannel::setTransport(device);
        const auto done = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_openScanner(), done);
        QTRY_VERIFY(*done);
        QCOMPARE(toastText(),
                 QStringLiteral("Failed to launch system scanner. Please check camera permission or enter manually."));
        auto* action = h.find<QAbstractButton>(QStringLiteral("app_toast_action"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Manual Input"));
        action->click();
        QTRY_VERIFY(h.editor());
        // The editor must open for a new record, not for changing an existing one.
        QVERIFY(!h.editor()->isEditMode());
    }

    void passkeyCodeOutcomes_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("reason"); // empty: launched
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("guide");
        // A successful launch says nothing, as do the iOS row and its guide; the other rows must
        // explain themselves in a toast.
        QTest::newRow("launched") << "android" << "" << "" << false;
        QTest::newRow("no handler") << "android" << "no_handler"
                                    << "No system Passkey QR handler is available on this device." << false;
        QTest::newRow("other failure") << "android" << "busy"
                                       << "Failed to launch Passkey verification. Please retry or use the system camera."
                                       << false;
        QTest::newRow("iOS keeps it to itself") << "ios" << "ios_system_restricted" << "" << true;
        // The empty reason makes the fake channel answer that the launch worked, yet the toast
        // still sends the user to the phone, so the desktop result doesn't follow the channel's
        // answer.
        QTest::newRow("desktop") << "linux" << "" << "Cross-device Passkey QR detected. Please scan it with your phone to verify."
                                 << false;
    }

    void passkeyCodeOutcomes()
    {
        QFETCH(QString, os);
        QFETCH(QString, reason);
        QFETCH(QString, toast);
        QFETCH(bool, guide);
        Home h;
        PlatformUtils::setOperatingSystemForTesting(os);
        auto device = std::make_shared<RecordingDeviceHost>();
        QCborMap answer;
        // The two keys are tied together: an empty reason gives launched = true and no reason at
        // all, while \"busy\" gives launched = false with reason = \"busy\".
        answer.insert(QStringLiteral("launched"), reason.isEmpty());
        if (!reason.isEmpty())
            answer.insert(QStringLiteral("reason"), reason);
        device->answers.insert(QStringLiteral("launchFidoPasskeyUri"), ChannelReply::success(answer));
        MethodChannel::setTransport(device);
        AppToast::hide();
        const auto done = std::make_shared<bool>(false);
        // Calls the handler directly, without a scan, so the rows need no camera.
        markDone(h.home->captureFlow()->_handleFidoPasskeyQr(QStringLiteral("FIDO:/abc")), done);
        if (guide) {
            QTRY_VERIFY(h.find(QStringLiteral("passkey_qr_guide_dialog")));
            QCOMPARE(h.find<AppButton>(QStringLiteral("btn_passkey_guide_close"))->label(), QStringLiteral("Got it"));
            // The flow stays open as long as its guide does; it may finish only after the button
            // below is clicked.
            QVERIFY(!*done);
            h.find<AppButton>(QStringLiteral("btn_passkey_guide_close"))->click();
        }
        QTRY_VERIFY(*done);
        QCOMPARE(toastText(), toast);
        QVERIFY(!h.editor());
    }

    // Each clipboard text ends in the editor (issuer|name|secret|digits|period|algorithm), the
    // preview (its source) or a notice.
    void clipboardTexts_data()
    {
        // Exactly one of the last three columns is filled in each row, and it decides which branch
        // the test takes.
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("toast");
        const QString none;
        const QString nothingFound = QStringLiteral("No valid 2FA secret or migration format found in clipboard");
        QTest::newRow("link") << gitHubLink << "GitHub|alice@example.com|JBFHX9CSUMMI2IFV|8|60|SHA256" << none << none;
        QTest::newRow("export link") << gitHubMigration << none << "Google Authenticator" << none;
        // The spaces are dropped and the letters raised, giving the 16 letters JBSWY3DPEHPK3PXP. A
        // bare secret names no issuer or account, so both stay empty and 6, 30 and SHA1 are filled
        // in.
        QTest::newRow("bare secret in groups") << " jbsw y3dp ehpk 3pxp " << "||JBFHX9CSUMMI2IFV|6|30|SHA1" << none << none;
        // With the rows of 15 and 65 letters this marks the accepted lengths: 16 and 64 letters
        // open the editor, one fewer or one more is not taken for a secret.
        QTest::newRow("64 letters") << QString(64, QLatin1Char('A')) << QStringLiteral("||%1|6|30|SHA1").arg(QString(64, 'A'))
                                    << none << none;
        QTest::newRow("links among text") << import_test::readFixture("links.txt") << none << "2FA Text" << none;
        QTest::newRow("15 letters") << "JBSWY3DPEHPK3PX" << none << none << nothingFound;
        QTest::newRow("65 letters") << QString(65, QLatin1Char('A')) << none << none << nothingFound;
        // Over the import's cap: the failure of a file that large, not "nothing found".
        QTest::newRow("over 64 MiB") << QString((qsizetype(64) << 20) + 1, QLatin1Char('A')) << none << none
                                     << QStringLiteral("The file is larger than 64 MiB and cannot be imported.");
        QTest::newRow("link without secret") << "otpauth://totp/GitHub:alice?issuer=GitHub" << none << none << nothingFound;
        // The same link gets a notice about HOTP when scanned; from the clipboard it only counts
        // as nothing found.
        QTest::newRow("counter-based link") << "otpauth://hotp/Legacy:carol?secret=MFRGGZDFMZTWQ2LK&counter=7" << none
                                            << none << nothingFound;
        QTest::newRow("broken export link") << import_test::migrationLinks().value("bad_base64") << none << none
                                            << nothingFound;
        QTest::newRow("empty") << "" << none << none << "Clipboard is empty";
        // White space alone is treated like an empty clipboard, not like a text in which nothing
        // was found.
        QTest::newRow("white space") << " \n\t " << none << none << "Clipboard is empty";
    }

    void clipboardTexts()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, editor);
        QFETCH(QString, preview);
        QFETCH(QString, toast);
        Home h;
        QGuiApplication::clipboard()->setText(clipboard);
        AppToast::hide();
        const auto done = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_importFromClipboard(), done);
        // The flow doesn't end while its editor or preview is open, so each branch closes what it
        // has checked; otherwise the wait for done would time out.
        if (!editor.isEmpty()) {
            QTRY_VERIFY(h.editor());
            QCOMPARE(describeEditorValues(h.editor()->values()), editor);
            h.screen.host()->closeAll();
        } else if (!preview.isEmpty()) {
            QTRY_VERIFY(h.preview());
            // The label holds more than the source's name, so it is searched, and printed in full
            // when the name is missing.
            QVERIFY2(h.find<QLabel>(QStringLiteral("batch_import_source"))->text().contains(preview),
                     qPrintable(h.find<QLabel>(QStringLiteral("batch_import_source"))->text()));
            h.find<AppButton>(QStringLiteral("batch_import_cancel"))->click();
        }
        QTRY_VERIFY(*done);
        QCOMPARE(toastText(), toast);
        // The editor was closed unsaved or the preview cancelled, so reading the clipboard alone
        // must store nothing.
        QVERIFY(h.controller->records().isEmpty());
    }

    // A text that is not exactly one link is no draft for the editor (whose one record would
    // mix the links' fields): the detector reads each link, and the preview offers them.
    void textsOfSeveralLinksGoToThePreview_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("records");
        const QString alpha =
            QStringLiteral("otpauth://totp/Alpha:ann@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Alpha");
        // Digits and period differ from the first link's 6 and 30, so a record that mixed the two
        // links would not match either expected line.
        const QString beta = QStringLiteral(
            "otpauth://totp/Beta:bob@example.com?secret=KRSXG5CTMVRXEZLU&issuer=Beta&digits=8&period=60");
        const QString alphaRecord = QStringLiteral(
            "ann@example.com | Alpha | JBFHX9CSUMMI2IFV | 6/30/SHA1 | ~ | ~ | Imported from text | ~ | ");
        const QString betaRecord =
            QStringLiteral("bob@example.com | Beta | KRSXG5CTMVRXEZLU | 8/60/SHA1 | ~ | ~ | Imported from text | ~ | ");
        const QStringList both{alphaRecord, betaRecord};
        QTest::newRow("two links on lines") << alpha + QLatin1Char('\n') + beta << both;
        QTest::newRow("two links on lines, CR LF") << alpha + QStringLiteral("\r\n") + beta << both;
        QTest::newRow("with a space") << alpha + QLatin1Char(' ') + beta << both;
        QTest::newRow("with a tab") << alpha + QLatin1Char('\t') + beta << both;
    }

    void textsOfSeveralLinksGoToThePreview()
    {
        QFETCH(QString, clipboard);
        QFETCH(QStringList, records);
        Home h;
        QGuiApplication::clipboard()->setText(clipboard);
        const auto done = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_importFromClipboard(), done);
        // Waits for either outcome, so that a wrongly opened editor fails at once and the next
        // line can print the values it holds.
        QTRY_VERIFY(h.preview() || h.editor());
        QVERIFY2(h.preview(), qPrintable(h.editor() ? describeEditorValues(h.editor()->values()) : QString()));
        QCOMPARE(h.find<QLabel>(QStringLiteral("batch_import_source"))->text(),
                 QStringLiteral("Source: 2FA Text (Text) · %1 detected").arg(records.size()));
        QCOMPARE(import_test::describeAll(h.preview()->selection().records()), records);
        h.find<AppButton>(QStringLiteral("batch_import_confirm"))->click();
        QTRY_VERIFY(*done);
        // Confirming without touching the preview must import every record listed, here both of
        // them.
        QCOMPARE(h.controller->activeRecords().size(), records.size());
    }

    // One link opens the editor, whatever words stand before or after it; a second link makes
    // the text a batch for the preview, whatever separates the two.
    void oneLinkOpensTheEditorTwoThePreview_data()
    {
        QTest::addColumn<QString>("clipboard");
        // 0: the editor with the first link's record.
        QTest::addColumn<int>("previewRows");
        const QString alpha =
            QStringLiteral("otpauth://totp/Alpha:ann@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Alpha");
        const QString beta = QStringLiteral("otpauth://totp/Beta:bob@example.com?secret=KRSXG5CTMVRXEZLU&issuer=Beta");
        QTest::newRow("alone") << alpha << 0;
        QTest::newRow("after words") << QStringLiteral("My code: ") + alpha << 0;
        QTest::newRow("after a line of words") << QStringLiteral("My 2FA key:\n") + alpha << 0;
        QTest::newRow("before a line of words") << alpha + QStringLiteral("\nrecovery codes are in the safe") << 0;
        QTest::newRow("between lines of words")
            << QStringLiteral("Alpha, work account:\r\n") + alpha + QStringLiteral("\r\n(kept since 2021)") << 0;
        QTest::newRow("after words, scheme in capitals") << QStringLiteral("key: OTPAUTH") + alpha.mid(7) << 0;
        QTest::newRow("line break") << alpha + QLatin1Char('\n') + beta << 2;
        QTest::newRow("CR LF") << alpha + QStringLiteral("\r\n") + beta << 2;
        QTest::newRow("blank line") << alpha + QStringLiteral("\n\n") + beta << 2;
        QTest::newRow("space") << alpha + QLatin1Char(' ') + beta << 2;
        QTest::newRow("tab") << alpha + QLatin1Char('\t') + beta << 2;
        // A separator outside ASCII: the wide space of East Asian text must part the links just as
        // a plain one does.
        QTest::newRow("ideographic space") << alpha + QChar(0x3000) + beta << 2;
        QTest::newRow("two after words") << QStringLiteral("Codes: ") + alpha + QLatin1Char(' ') + beta << 2;
        QTest::newRow("words between") << alpha + QStringLiteral("\nand the other: ") + beta << 2;
    }

    void oneLinkOpensTheEditorTwoThePreview()
    {
        QFETCH(QString, clipboard);
        QFETCH(int, previewRows);
        Home h;
        QGuiApplication::clipboard()->setText(clipboard);
        const auto done = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_importFromClipboard(), done);
        // The done flag is included so that a flow ending in a mere notice stops the wait too, and
        // the toast can then be printed as the reason for the failure.
        QTRY_VERIFY(h.preview() || h.editor() || *done);
        if (previewRows == 0) {
            QVERIFY2(h.editor(), qPrintable(h.preview() ? QStringLiteral("the preview") : toastText()));
            QCOMPARE(describeEditorValues(h.editor()->values()),
                     QStringLiteral("Alpha|ann@example.com|JBFHX9CSUMMI2IFV|6|30|SHA1"));
            h.screen.host()->closeAll();
        } else {
            QVERIFY2(h.preview(), qPrintable(h.editor() ? describeEditorValues(h.editor()->values()) : toastText()));
            QCOMPARE(h.preview()->selection().size(), previewRows);
            h.find<AppButton>(QStringLiteral("batch_import_cancel"))->click();
        }
        QTRY_VERIFY(*done);
    }

    // The reading dialog is on the screen, painted, before the clipboard is asked for its text,
    // and the window keeps turning while the text is on its way; its Cancel drops the fetch and
    // whatever it gives.
    void theReadingShowsBeforeTheClipboardAnswers_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("toast");
        QTest::newRow("a link") << gitHubLink << false << QString();
        // Uses a link that would open the editor if it were accepted, so an empty screen at the
        // end can only be the work of the cancel.
        QTest::newRow("cancelled") << gitHubLink << true << QString();
        QTest::newRow("empty") << QString() << false << QStringLiteral("Clipboard is empty");
    }

    void theReadingShowsBeforeTheClipboardAnswers()
    {
        QFETCH(QString, clipboard);
        QFETCH(bool, cancel);
        QFETCH(QString, toast);
        // Declared before the Home so that it outlives the flow that reads from it.
        HeldClipboardText held;
        Home h(nullptr, QSize(960, 680), QStringLiteral("en"), &held);
        AppToast::hide();
        const auto done = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_importFromClipboard(), done);
        QTRY_VERIFY(held.asked);
        QVERIFY(held.dialogPaintedWhenAsked);
        QVERIFY(h.find(QStringLiteral("file_reading_dialog"))->isVisible());
        // The pointer is tested before the value: the fetch must have received a flag, and nothing
        // may have raised it yet.
        QVERIFY(held.dropped && !*held.dropped);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        // A timer of zero interval fires whenever the event loop comes round, so five ticks show
        // that the window is not blocked while the text is still held back. The counter is
        // declared before the timer and so outlives it.
        ticker.start(0);
        QTRY_VERIFY(ticks >= 5);
        QVERIFY(!*done);
        QVERIFY(!h.editor());

        if (cancel) {
            h.find<AppButton>(QStringLiteral("file_reading_cancel"))->click();
            // Checked right after the click, with no wait: the source must learn of the cancel at
            // once, not when its text arrives.
            QVERIFY(*held.dropped);
        }
        // In the cancelled row this answer comes too late on purpose, and the flow has to throw it
        // away.
        held.answer(clipboard);
        if (!cancel && toast.isEmpty()) {
            QTRY_VERIFY(h.editor());
            QCOMPARE(describeEditorValues(h.editor()->values()),
                     QStringLiteral("GitHub|alice@example.com|JBFHX9CSUMMI2IFV|8|60|SHA256"));
            QTRY_VERIFY(!h.find(QStringLiteral("file_reading_dialog")));
            h.screen.host()->closeAll();
            QTRY_VERIFY(*done);
        } else {
            QTRY_VERIFY(*done);
            // Something that must not happen can't be waited for, so the remaining events are run
            // first to give a late editor or dialog its chance to appear.
            EventLoopDrain::run();
            QVERIFY(!h.editor());
            QVERIFY(!h.screen.host()->hasLayers());
        }
        QCOMPARE(toastText(), toast);
    }

    // Cancel on the reading of a 60 MiB clipboard text (seconds of parsing) stops the parse:
    // a one-link clipboard import right after opens its editor about as soon as on an idle
    // worker, and the given-up reading opens nothing and says nothing.
    void aCancelledReadingHoldsNoLaterImport()
    {
        QString big = QStringLiteral("name,secret\n");
        // Room for one MiB of characters more than the loop's limit, so the last row, which may
        // pass that limit, forces no reallocation. The total stays below the import's cap of 64
        // MiB, so the text is parsed and not refused for its size.
        big.reserve(qsizetype(61) * 1024 * 1024);
        for (int n = 0; big.size() < qsizetype(60) * 1024 * 1024; ++n)
            big += QStringLiteral("user%1,JBFHX9CSUMMI2IFV\n").arg(n);
        // The order is the test: the first import takes the huge text, the second one the link.
        ClipboardTexts clipboard({big, gitHubLink});
        // Lets go of this function's hold on the text, so the first fetch, which takes it out of
        // the list, leaves no second owner here.
        big.clear();
        Home h(nullptr, QSize(960, 680), QStringLiteral("en"), &clipboard);
        AppToast::hide();
        const auto first = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_importFromClipboard(), first);
        QTRY_VERIFY(h.find(QStringLiteral("file_reading_dialog")));
        // The text went to the worker at once; its parse is well under way by now.
        QTest::qWait(300);
        // Guards the test itself: had the first import already ended, the cancel would have
        // nothing to stop and the measured time would prove nothing.
        QVERIFY(!*first);
        h.find<AppButton>(QStringLiteral("file_reading_cancel"))->click();
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        // The two flows overlap, so each needs a flag of its own; the second starts without
        // waiting for the first to wind up.
        const auto second = std::make_shared<bool>(false);
        markDone(h.home->captureFlow()->_importFromClipboard(), second);
        QTRY_VERIFY(h.editor());
        const qint64 waited = sinceCancel.elapsed();
        // The bound lies below the seconds that a full parse would take, so it fails if the second
        // import has to queue behind the first one's remaining work.
        QVERIFY2(waited < 1500, qPrintable(QStringLiteral("the editor opened %1 ms after the cancel").arg(waited)));
        QCOMPARE(describeEditorValues(h.editor()->values()),
                 QStringLiteral("GitHub|alice@example.com|JBFHX9CSUMMI2IFV|8|60|SHA256"));
        QTRY_VERIFY(*first);
        h.screen.host()->closeAll();
        QTRY_VERIFY(*second);
        EventLoopDrain::run();
        // The huge text would have led to a preview, so its absence after the last events shows
        // that the cancelled reading delivered nothing.
        QVERIFY(!h.preview());
        QCOMPARE(toastText(), QString());
        QVERIFY(h.controller->records().isEmpty());
    }

    // The clipboard's text is read on the import worker, as a picked file is: while that
    // worker is held, the window turns its event loop under the reading dialog and nothing
    // opens; once let go, the preview opens. Cancel on the reading drops what it gives.
    void theClipboardIsReadOffTheUiThread()
    {
        // Two links lead to the preview, so an open preview means that the text was read and
        // parsed.
        const QString twoLinks = QStringLiteral("otpauth://totp/Alpha?secret=JBFHX9CSUMMI2IFV\n"
                                                "otpauth://totp/Beta?secret=KRSXG5CTMVRXEZLU");
        // Both window widths are paired with both languages, since the dialog's text has to fit
        // each combination.
        const QList<QPair<QSize, QString>> views{{QSize(960, 680), QStringLiteral("en")},
                                                 {QSize(960, 680), QStringLiteral("zh")},
                                                 {QSize(440, 760), QStringLiteral("en")},
                                                 {QSize(440, 760), QStringLiteral("zh")}};
        for (const auto& [size, language] : views) {
            for (const bool cancel : {false, true}) {
                Home h(nullptr, size, language);
                QGuiApplication::clipboard()->setText(twoLinks);
                AppToast::hide();
                // The worker must be held before the import starts; otherwise the reading might be
                // over before the dialog and the ticks could be checked.
                auto worker = std::make_unique<HeldImportWorker>();
                const auto done = std::make_shared<bool>(false);
                markDone(h.home->captureFlow()->_importFromClipboard(), done);
                QTRY_VERIFY(h.find(QStringLiteral("file_reading_dialog")));
                QCOMPARE(h.find<QLabel>(QStringLiteral("file_reading_title"))->text(),
                         language == QLatin1String("en") ? QStringLiteral("Reading the clipboard...")
                                                         : QStringLiteral("正在读取剪贴板..."));
                // The dialog looks the same in both rounds up to this point, so the text check and
                // the screenshot are done once for each view.
                if (!cancel) {
                    QCOMPARE(TextChecker::faults(h.screen.host()), QStringList());
                    saveUiScreenshot(h.screen.host(),
                                     QStringLiteral("clipboard_reading_%1_%2").arg(language).arg(size.width()));
                }
                int ticks = 0;
                QTimer ticker;
                connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
                ticker.start(0);
                QTRY_VERIFY(ticks >= 5);
                QVERIFY(!h.preview());
                QVERIFY(!h.editor());
                QVERIFY(!*done);

                // The cancel comes before the release, so the worker delivers its result to a
                // reading that has already been given up.
                if (cancel)
                    h.find<AppButton>(QStringLiteral("file_reading_cancel"))->click();
                worker->release();
                if (cancel) {
                    QTRY_VERIFY(*done);
                    EventLoopDrain::run();
                    QVERIFY(!h.preview());
                    QVERIFY(!h.editor());
                    QVERIFY(!h.screen.host()->hasLayers());
                    QCOMPARE(toastText(), QString());
                } else {
                    QTRY_VERIFY(h.preview());
                    QTRY_VERIFY(!h.find(QStringLiteral("file_reading_dialog")));
                    QCOMPARE(h.preview()->selection().size(), 2);
                    h.find<AppButton>(QStringLiteral("batch_import_cancel"))->click();
                    QTRY_VERIFY(*done);
                }
                worker.reset();
                // Holds for both rounds: one dropped the reading and the other cancelled the
                // preview, so neither may leave a record.
                QVERIFY(h.controller->records().isEmpty());
            }
        }
    }
};

// Supplies a main() with the application object that the widgets need. The moc output is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(HomeCaptureTest)
#include "home_capture_test.moc"
