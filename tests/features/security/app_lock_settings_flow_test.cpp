/*
 * Drives the settings flow with the real security and clipboard services, while authentication,
 * session and lifecycle are fakes. A test first seeds stored values or the fake's answers, then
 * calls open(), which builds the flow on a view and waits until it has read them; seeding
 * afterwards would come too late for that read. Results are checked in the flow, in the service's
 * stored values, in dialogs found by object name and in the current toast. The flow belongs to its
 * view, so it goes when the screen or page does, while the services live on.
 */
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/security/app_lock_settings_flow.h"
#include "features/security/auth_guard.h"
#include "support/event_loop_drain.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_app_lock_settings_operations.h"
#include "support/fake_local_auth.h"
#include "support/screen_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "widgets/app_button.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/choice_dialog.h"
#include "widgets/choice_list_row.h"
#include "widgets/toast_widget.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// No toast reads as an empty string, so a test can poll this until the toast appears.
QString toastText()
{
    ToastWidget* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

// Only the encryption flag varies, since it decides whether "Lock now" has a vault to lock.
AuthUser signedIn(bool encrypted)
{
    AuthUser user;
    user.id = 7;
    user.username = QStringLiteral("alice");
    user.isVaultEncrypted = encrypted;
    return user;
}
} // namespace

// The app-lock settings over a fake local authentication and a fake session: what the switch
// asks and stores, the auto-lock picker, "Lock now" and the clipboard auto-clear.
class AppLockSettingsFlowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> _screen;
    // Steers the prompts of the current _security and is replaced in each init() together with it.
    std::shared_ptr<FakeLocalAuth> _auth;
    // Made once for the whole class, unlike the services. Only the guard in lockNowLocksWhatIsOn()
    // is given it.
    std::unique_ptr<FakeAppLifecycle> _lifecycle = std::make_unique<FakeAppLifecycle>();
    // The flow receives the address of this member, so init() resets it by assignment and the
    // address stays the same.
    FakeAppLockSettingsOperations _ops;
    // Not owned here: the parent view deletes it, and cleanup() clears the pointer after the
    // screen is gone.
    AppLockSettingsFlow* _flow = nullptr;
    // A fresh security service and clipboard guard for each test; the earlier ones stay, for
    // a prompt or copy of theirs that ends after their test.
    std::unique_ptr<SecurityService> _security;
    std::vector<std::unique_ptr<SecurityService>> _retiredSecurity;
    std::vector<std::unique_ptr<ClipboardGuardService>> _retiredClipboards;
    // The flow's clipboard guard, fresh for each test.
    std::unique_ptr<ClipboardGuardService> _clipboard;

    // The flow over a plain view, its stored values read.
    void open()
    {
        // The language is fixed to English because the tests compare whole toast texts.
        _screen = std::make_unique<ScreenTestFixture>(QSize(960, 680), QStringLiteral("en"));
        auto* view = new QWidget;
        _screen->host()->setContent(view);
        _flow = new AppLockSettingsFlow(&_ops, *_security, *_clipboard, view);
        _flow->loadBiometricSettings();
        // Until detection ends the flow has not settled on its stored values, so tests act only
        // after this wait.
        QTRY_VERIFY(!_flow->isDetectingBiometric());
    }

    // The default type suits checks that only ask whether a widget exists; name a type to use its
    // own methods.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return _screen->findByName<T>(name);
    }

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        // Moved out before the new one is assigned, as the assignment would otherwise destroy the
        // old service. The first test has none to retire.
        if (_security)
            _retiredSecurity.push_back(std::move(_security));
        _security = std::make_unique<SecurityService>();
        if (_clipboard)
            _retiredClipboards.push_back(std::move(_clipboard));
        _clipboard = std::make_unique<ClipboardGuardService>();
        // The fake is installed on one particular service, so a new service needs a new fake.
        _auth = FakeLocalAuth::install(*_security);
        _auth->leavesForeground = false;
        _ops = FakeAppLockSettingsOperations();
        // Pins the platform so that results do not depend on the machine running the tests. A test
        // that needs another one overrides it before open().
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
    }

    void cleanup()
    {
        // Goes first, because it takes down the flow, which was built over the services and _ops.
        _screen.reset();
        _flow = nullptr;
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        TestAppStorage::useFreshMemory();
    }

    // The page may close while the stored settings are read: the reads end without touching
    // the flow, which went with it.
    void pageClosedWhileReading()
    {
        // Holds back the answer to the enrolment query, so the page can be replaced while the read
        // is still waiting.
        _auth->holdLists = true;
        _screen = std::make_unique<ScreenTestFixture>(QSize(960, 680), QStringLiteral("en"));
        auto* view = new QWidget;
        _screen->host()->setContent(view);
        // A QPointer becomes null when the flow is deleted, which is how the test sees that the
        // page took it along.
        QPointer<AppLockSettingsFlow> flow = new AppLockSettingsFlow(&_ops, *_security, *_clipboard, view);
        flow->loadBiometricSettings();
        _screen->host()->setContent(new QWidget);
        QTRY_VERIFY(!flow);
        // Released only once the flow is gone: the pending read now resumes without its owner.
        _auth->releaseLists();
        // Runs the resumed reads to their end. Nothing is asserted afterwards; the test passes if
        // they finish without harm.
        EventLoopDrain::run();
    }

    // In each row exactly one of dialog and toast is filled, and an empty dialog name sends the
    // test down the toast branch. The lock ends up on only in the verified row.
    void switchingTheLockOnOutcomes_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("on");
        QTest::newRow("no hardware") << false << false << false << "biometric_not_supported_dialog"
                                     << "" << false;
        QTest::newRow("nothing enrolled") << true << false << false << "biometric_not_enrolled_dialog"
                                          << "" << false;
        QTest::newRow("verified") << true << true << true << ""
                                  << "Successfully enabled Windows Hello Fingerprint lock" << true;
        QTest::newRow("refused") << true << true << false << ""
                                 << "Authentication failed, could not enable biometric lock" << false;
    }
    void switchingTheLockOnOutcomes()
    {
        QFETCH(bool, supported);
        QFETCH(bool, enrolled);
        QFETCH(bool, verified);
        QFETCH(QString, dialog);
        QFETCH(QString, toast);
        QFETCH(bool, on);
        // Replaces the "linux" from init(), since the expected toast names Windows Hello. With a
        // fingerprint enrolled the name becomes "Windows Hello Fingerprint".
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("windows"));
        _auth->supported = supported;
        _auth->queryable = true;
        if (enrolled)
            _auth->enrolled = {BiometricType::fingerprint};
        _auth->answer = verified;
        open();
        QVERIFY(!_flow->isBiometricEnabled());
        // Attached after open(), so signals sent while loading are not counted.
        QSignalSpy changes(_flow, &AppLockSettingsFlow::changed);
        _flow->toggleBiometric(true);
        if (!dialog.isEmpty()) {
            QTRY_VERIFY(find(dialog));
            // Missing hardware or enrolment is reported before any prompt is opened.
            QCOMPARE(_auth->prompts, 0);
            find<AppButton>(dialog + QStringLiteral("_confirm"))->click();
            QTRY_VERIFY(!find(dialog));
        } else {
            QTRY_COMPARE(toastText(), toast);
            QCOMPARE(_auth->prompts, 1);
        }
        QCOMPARE(_flow->isBiometricEnabled(), on);
        QCOMPARE(_security->isBiometricEnabledSync(), on);
        // changed must fire when the lock was turned on and stay silent in the other rows.
        QCOMPARE(changes.isEmpty(), !on);
    }

    void turningTheLockOffAsksAndNeverPrompts()
    {
        // Stored through the service before open(), so the flow starts with the lock on and 1800
        // seconds.
        TaskWaiter::wait(_security->setBiometricEnabled(true));
        TaskWaiter::wait(_security->setAutoLockTimeoutSeconds(1800));
        open();
        QVERIFY(_flow->isBiometricEnabled());
        _flow->toggleBiometric(false);
        QTRY_VERIFY(find(QStringLiteral("disable_bio_lock_dialog")));
        // First pass: cancelling must leave both the flow and the stored value on.
        find<AppButton>(QStringLiteral("disable_bio_lock_dialog_cancel"))->click();
        QTRY_VERIFY(!find(QStringLiteral("disable_bio_lock_dialog")));
        QVERIFY(_flow->isBiometricEnabled());
        QVERIFY(_security->isBiometricEnabledSync());
        _flow->toggleBiometric(false);
        QTRY_VERIFY(find(QStringLiteral("disable_bio_lock_dialog_confirm")));
        find<AppButton>(QStringLiteral("disable_bio_lock_dialog_confirm"))->click();
        QTRY_VERIFY(!_flow->isBiometricEnabled());
        QVERIFY(!_security->isBiometricEnabledSync());
        // Counts both passes, so neither the cancelled nor the confirmed one may prompt.
        QCOMPARE(_auth->prompts, 0);
        // The stored timeout is not the switch's business.
        QCOMPARE(_security->getAutoLockTimeoutSecondsSync(), 1800);
        QCOMPARE(_flow->autoLockTimeoutSeconds(), 1800);
    }

    // The picker marks the stored choice; Escape stores nothing, a choice is stored and kept.
    void autoLockPickerStoresTheChoice()
    {
        TaskWaiter::wait(_security->setBiometricEnabled(true));
        // 604800 seconds are 7 days (7 × 86400). The rows are named after their seconds, hence
        // auto_lock_604800.
        TaskWaiter::wait(_security->setAutoLockTimeoutSeconds(604800));
        open();
        _flow->showAutoLockDialog();
        QTRY_VERIFY(find<ChoiceDialog>(QStringLiteral("auto_lock_picker")));
        QVERIFY(find<ChoiceListRow>(QStringLiteral("auto_lock_604800"))->isCurrent());
        QTest::keyClick(find(QStringLiteral("auto_lock_picker")), Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("auto_lock_picker")));
        QCOMPARE(_security->getAutoLockTimeoutSecondsSync(), 604800);
        _flow->showAutoLockDialog();
        QTRY_VERIFY(find<ChoiceListRow>(QStringLiteral("auto_lock_0")));
        find<ChoiceListRow>(QStringLiteral("auto_lock_0"))->click();
        // Polled, since the choice need not have reached the flow by the time click() returns.
        QTRY_COMPARE(_flow->autoLockTimeoutSeconds(), 0);
        QCOMPARE(_security->getAutoLockTimeoutSecondsSync(), 0);
    }

    // vaultLocks is 1 only when the vault is encrypted and not yet locked. appLocked follows
    // appLock in each row, whatever the vault does.
    void lockNowLocksWhatIsOn_data()
    {
        QTest::addColumn<bool>("appLock");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("vaultLocked");
        QTest::addColumn<int>("vaultLocks");
        QTest::addColumn<bool>("appLocked");
        QTest::newRow("vault only") << false << true << false << 1 << false;
        QTest::newRow("app only") << true << false << false << 0 << true;
        QTest::newRow("both") << true << true << false << 1 << true;
        QTest::newRow("vault already locked") << true << true << true << 0 << true;
        QTest::newRow("nothing to lock") << false << true << true << 0 << false;
    }
    void lockNowLocksWhatIsOn()
    {
        QFETCH(bool, appLock);
        QFETCH(bool, encrypted);
        QFETCH(bool, vaultLocked);
        QFETCH(int, vaultLocks);
        QFETCH(bool, appLocked);
        TaskWaiter::wait(_security->setBiometricEnabled(appLock));
        _auth->holdPrompts = true;
        _ops.signedIn = signedIn(encrypted);
        _ops.vaultLocked = vaultLocked;
        _screen = std::make_unique<ScreenTestFixture>();
        auto* navigator = new AppNavigator;
        auto* guard = new AuthGuard(navigator, *_security, AppLockState::instance(), _lifecycle.get());
        _screen->host()->setContent(guard);
        // With the app lock on this passes at once and the branch below unlocks the guard. With it
        // off it waits until the guard is open.
        QTRY_VERIFY(!guard->isLocked() || appLock);
        if (guard->isLocked()) {
            QTRY_VERIFY(_auth->promptOpen);
            _auth->release(true);
            QTRY_VERIFY(!guard->isLocked());
        }
        // A root plus one pushed page, so the depth of 1 checked below means that the page has
        // left.
        navigator->setRoot(new QWidget);
        auto* page = new QWidget;
        navigator->push(page);
        // Parented to the pushed page, which may take it along on leaving. That is why _flow is
        // not used after lockNow().
        _flow = new AppLockSettingsFlow(&_ops, *_security, *_clipboard, page);
        _flow->loadBiometricSettings();
        QTRY_VERIFY(!_flow->isDetectingBiometric());
        // The page leaves first, then each lock that is on closes.
        _flow->lockNow();
        QCOMPARE(navigator->depth(), 1);
        QCOMPARE(_ops.vaultLocks, vaultLocks);
        QCOMPARE(guard->isLocked(), appLocked);
        // Ends the prompt that a locked guard may still hold open, so nothing keeps waiting after
        // the test.
        _auth->release(false);
    }

    void clipboardSwitchStoresAndCancelsThePendingClear()
    {
        ClipboardGuardService::Dependencies deps;
        // Accepts writes without touching the real clipboard, while readSystem reports the copied
        // code as still being there.
        deps.writeSystem = [](const QString&) { return true; };
        deps.readSystem = [] { return std::optional<QString>(QStringLiteral("123456")); };
        // The guard is swapped before open(), because the flow is given a reference to it when
        // built.
        _retiredClipboards.push_back(std::move(_clipboard));
        _clipboard = std::make_unique<ClipboardGuardService>(deps);
        open();
        QVERIFY(_flow->isClipboardAutoClearEnabled());
        TaskWaiter::wait(_clipboard->copySensitive(QStringLiteral("123456")));
        // Confirms that a clear is pending, otherwise its absence at the end would mean nothing.
        QVERIFY(_clipboard->hasPendingClear());
        _flow->setClipboardAutoClear(false);
        QVERIFY(!_flow->isClipboardAutoClearEnabled());
        // The flow shows the new value at once, while the stored "0" may arrive later and is
        // polled.
        QTRY_COMPARE(AppStorage::instance().getStringSync(QString::fromLatin1(ClipboardGuardService::settingKey)),
                     std::optional<QString>(QStringLiteral("0")));
        QVERIFY(!_clipboard->hasPendingClear());
    }

    // With the lock on, clearing the data waits for a verification; a refusal says so.
    void clearingDataVerifiesOnlyWithTheLockOn()
    {
        open();
        auto free = _flow->verifyBeforeClearingData();
        QVERIFY(TaskWaiter::wait(std::move(free)));
        QCOMPARE(_auth->prompts, 0);
        // Removes the first view and its flow before the second open(), which then reads the lock
        // as on.
        _screen.reset();
        TaskWaiter::wait(_security->setBiometricEnabled(true));
        open();
        _auth->answer = false;
        auto refused = _flow->verifyBeforeClearingData();
        QVERIFY(!TaskWaiter::wait(std::move(refused)));
        QCOMPARE(toastText(), QStringLiteral("Authentication failed, no data was cleared"));
        _auth->answer = true;
        auto verified = _flow->verifyBeforeClearingData();
        QVERIFY(TaskWaiter::wait(std::move(verified)));
        // One refused and one passed verification; the call made with the lock off added none.
        QCOMPARE(_auth->prompts, 2);
    }
};

QTEST_MAIN(AppLockSettingsFlowTest)
#include "app_lock_settings_flow_test.moc"
