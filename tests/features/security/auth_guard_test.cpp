/*
 * Checks when the guard locks, prompts, unlocks and runs its return hook, and what stays reachable
 * beneath it. Nothing depends on real time or a real prompt: bootNow feeds the boot clock, a fake
 * lifecycle supplies the application state, and the fake authentication holds each prompt until
 * release(). Most tests store the settings with setLock(), build the guard, unlock it and then
 * play an absence with away() and back(). The settings must be stored before the guard is built,
 * since its start check depends on them. Teardown ends a held prompt first, then removes the
 * screen, and only then the lifecycle the guard was given.
 */
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/boot_clock.h"
#include "features/security/app_lock_view.h"
#include "features/security/auth_guard.h"
#include "support/event_loop_drain.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_local_auth.h"
#include "support/screen_test_fixture.h"
#include "support/test_app_storage.h"
#include "widgets/app_button.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

using State = AppLifecycle::State;

namespace {
// Milliseconds. At namespace scope, so the captureless lambda given to BootClock can read it and
// away() can advance it.
qint64 bootNow = 0;

// A page with a button, a label and a window shortcut, as a screen beneath the lock has.
struct GuardedPage
{
    // The struct only points at its widgets; label and button become children of page through the
    // layout. The connections capture the struct, so it has to outlive any click or shortcut on
    // the page.
    QWidget* page = new QWidget;
    QPushButton* button = new QPushButton(QStringLiteral("Copy code 123456"));
    QLabel* label = new QLabel(QStringLiteral("alice@example.com"));
    // Both counters are compared across a lock, where an unchanged value means that the input did
    // not get through.
    int shortcutHits = 0;
    int clicks = 0;

    GuardedPage()
    {
        page->setObjectName(QStringLiteral("guarded_page"));
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(label);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, page, [this] { ++clicks; });
        // A QShortcut acts for the whole window by default, so it does not need focus in the page.
        // That makes it a good probe for keys slipping past the lock.
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+C")), page);
        QObject::connect(shortcut, &QShortcut::activated, page, [this] { ++shortcutHits; });
    }
};

// Every name and text the accessibility tree offers for nodes a reader would present.
void collectAccessibleTexts(QAccessibleInterface* node, QStringList& texts)
{
    // An invisible node ends the walk for its whole subtree, so children of a hidden page are not
    // collected.
    if (!node || node->state().invisible)
        return;
    // Empty strings are added too, which does no harm, as the result is only searched for known
    // texts.
    texts << node->text(QAccessible::Name) << node->text(QAccessible::Value);
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessibleTexts(node->child(i), texts);
}
} // namespace

class AuthGuardTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> _screen;
    // Passed to the guard as a plain pointer, so it must outlive the guard.
    std::unique_ptr<FakeAppLifecycle> _lifecycle;
    std::shared_ptr<FakeLocalAuth> _auth;
    GuardedPage* _page = nullptr;
    AuthGuard* _guard = nullptr;
    // Runs of the hook given to the guard. It is due after a return from the background, not after
    // a start, and waits for the unlock if that return locked.
    int _hookRuns = 0;

    // A fresh security service for each test; the earlier ones stay, for a prompt of theirs
    // that ends after their test.
    std::vector<std::unique_ptr<SecurityService>> _securities;
    // Valid once init() has added a service. References survive growth of the vector, because it
    // holds pointers to the services.
    SecurityService& security() { return *_securities.back(); }

    // Writes the stored values directly, without going through the service. The timeout is in
    // seconds: 0 locks on the way out, a positive value locks on the return once that much time
    // has passed.
    void setLock(bool on, int timeout)
    {
        AppStorage::instance().setBoolSync(QStringLiteral("is_biometric_enabled"), on);
        AppStorage::instance().setIntSync(QStringLiteral("security_auto_lock_timeout_seconds"), timeout);
    }

    // The guard over a fresh page, as the root view builds it.
    void buildGuard()
    {
        delete _page;
        _page = new GuardedPage;
        // The hook finishes at once, so each start of it adds exactly one to the count.
        _guard = new AuthGuard(_page->page, security(), AppLockState::instance(), _lifecycle.get(),
                               [this]() -> QCoro::Task<void> {
                                   ++_hookRuns;
                                   co_return;
                               });
        _screen->host()->setContent(_guard);
    }

    AppLockView* lockView() const { return _screen->findByName<AppLockView>(QStringLiteral("app_lock_view")); }
    // Needs a lock view on screen, since lockView() is dereferenced unchecked.
    QString buttonLabel() const { return lockView()->unlockButton()->label(); }

    void away(State state, qint64 ms)
    {
        // The state changes before the clock moves, so the pause is stamped with the old time and
        // the return sees the full ms as elapsed. The other order would give an absence of zero.
        _lifecycle->setState(state);
        bootNow += ms;
    }

    void back()
    {
        _lifecycle->setState(State::resumed);
        // One pass over the queued events. Effects that may take longer are polled by the tests
        // themselves.
        QCoreApplication::processEvents();
    }

    // Unlocks a guard that is prompting.
    void unlock()
    {
        // release() answers an open prompt, so the prompt is awaited first.
        QTRY_VERIFY(_auth->promptOpen);
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
    }

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        // Reset for each test, so time advanced by an earlier one does not carry over.
        bootNow = 10'000'000;
        BootClock::setSourceForTesting([] { return bootNow; });
        // Must come before the next line, as security() returns the newest service and the fake is
        // installed on it.
        _securities.push_back(std::make_unique<SecurityService>());
        _auth = FakeLocalAuth::install(security());
        _auth->holdPrompts = true;
        _auth->leavesForeground = false; // the in-window password prompt
        _lifecycle = std::make_unique<FakeAppLifecycle>();
        _screen = std::make_unique<ScreenTestFixture>();
        _hookRuns = 0;
    }

    void cleanup()
    {
        // Ends a prompt that the test left open while the guard waiting for it still exists.
        _auth->release(false);
        _screen.reset();
        _page = nullptr;
        _guard = nullptr;
        // After the screen, because the guard inside it still holds the plain pointer.
        _lifecycle.reset();
        BootClock::setSourceForTesting({});
        TestAppStorage::useFreshMemory();
    }

    void coldStartShowsTheLockFirstThenPrompts()
    {
        setLock(true, 300);
        // Built by hand instead of with buildGuard(), which would place the guard at once. Here
        // the state before placing is what matters.
        _page = new GuardedPage;
        _guard = new AuthGuard(_page->page, security(), AppLockState::instance(), _lifecycle.get());
        // Before any event ran: locked, the page already hidden.
        QVERIFY(_guard->isLocked());
        QVERIFY(_page->page->isHidden());
        QVERIFY(AppLockState::instance().isLocked());
        // The start check ends before the guard is placed: the prompt waits for the lock view,
        // so it opens above it.
        EventLoopDrain::run();
        QCOMPARE(_auth->prompts, 0);
        _screen->host()->setContent(_guard);
        QVERIFY(lockView() && lockView()->isVisible());
        QTRY_COMPARE(_auth->prompts, 1);
        QCOMPARE(buttonLabel(), QStringLiteral("Verifying..."));
        // While a prompt is open the button is disabled, so a second one cannot be started from
        // it.
        QVERIFY(!lockView()->unlockButton()->isEnabled());
        _screen->screenshot(QStringLiteral("app_lock_verifying_en"));

        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        QTRY_VERIFY(!lockView());
        QVERIFY(_page->page->isVisible());
        QVERIFY(!AppLockState::instance().isLocked());
        // The unlock must leave nothing on the overlay host that could still cover the page.
        QVERIFY(!_screen->host()->hasLayers());
    }

    void lockOffStartsUnlockedWithoutPrompt()
    {
        setLock(false, 0);
        buildGuard();
        // Gives the start check time to run; without it a count of 0 prompts would hold trivially.
        EventLoopDrain::run();
        QVERIFY(!_guard->isLocked());
        QVERIFY(!lockView());
        QCOMPARE(_auth->prompts, 0);
    }

    void timeoutOf300Seconds()
    {
        setLock(true, 300);
        buildGuard();
        unlock();
        QCOMPARE(_hookRuns, 0); // a start is not a return

        // 10 s is well within the 300 s, so this return does not lock but still runs the hook.
        away(State::hidden, 10'000);
        QVERIFY(!_guard->isLocked()); // a positive timeout hides nothing on the way out
        back();
        QVERIFY(!_guard->isLocked());
        QTRY_COMPARE(_hookRuns, 1);

        // 301 s is just past the limit, so this return locks.
        away(State::hidden, 301'000);
        back();
        QTRY_VERIFY(_guard->isLocked());
        QTRY_VERIFY(_auth->promptOpen);
        QCOMPARE(_hookRuns, 1); // owed, not run while locked
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        QTRY_COMPARE(_hookRuns, 2);
        // Lets a surplus hook run show itself before the count is checked again: two returns, two
        // runs.
        EventLoopDrain::run();
        QCOMPARE(_hookRuns, 2);
    }

    void timeoutZeroCoversTheWindowOnTheWayOut()
    {
        setLock(true, 0);
        buildGuard();
        unlock();
        // The baseline after the start prompt, so that only prompts caused by the return are
        // counted.
        const int prompts = _auth->prompts;
        // Set directly instead of with away(): no time needs to pass, because a timeout of 0 locks
        // on leaving.
        _lifecycle->setState(State::hidden);
        QVERIFY(_guard->isLocked());
        QVERIFY(lockView() && _page->page->isHidden());
        QCOMPARE(_auth->prompts, prompts); // the prompt comes with the return
        back();
        QTRY_COMPARE(_auth->prompts, prompts + 1);
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        QTRY_COMPARE(_hookRuns, 1);
    }

    void aReturnThatDidNotLockLeavesThePauseInPlace()
    {
        setLock(true, 60);
        buildGuard();
        unlock();
        // Stamps the pause. 10 s is under the 60 s limit, so the return leaves the guard open.
        away(State::hidden, 10'000);
        back();
        QVERIFY(!_guard->isLocked());
        QTRY_COMPARE(_hookRuns, 1);
        // 70 s after minimising, only the focus leaves and comes back.
        away(State::inactive, 60'000);
        // Being inactive set no new stamp, so the time still counts from the earlier minimising:
        // 10 s + 60 s = 70 s, past the limit of 60 s. Measured in this way the return locks.
        back();
        QTRY_VERIFY(_guard->isLocked());
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        // Waits for a hook run that must not come: losing only the focus does not count as a
        // pause, so none is owed.
        EventLoopDrain::run();
        QCOMPARE(_hookRuns, 1); // no pause was recorded for that return
    }

    void refusalShowsTheRetryTextAndTheButtonRetries()
    {
        setLock(true, 0);
        buildGuard();
        QTRY_VERIFY(_auth->promptOpen);
        _auth->release(false);
        QTRY_COMPARE(_guard->errorText(), std::optional<QString>(QStringLiteral("Authentication failed. Please tap below to retry.")));
        QVERIFY(_guard->isLocked());
        QVERIFY(lockView()->errorBox()->isVisible());
        QCOMPARE(lockView()->errorBox()->text(), QStringLiteral("Authentication failed. Please tap below to retry."));
        QVERIFY(lockView()->unlockButton()->isEnabled());
        QCOMPARE(buttonLabel(), QStringLiteral("Unlock with Biometrics"));
        // Collected before the screenshot but checked after it, so the picture is written even
        // when the check fails.
        const QStringList faults = _screen->textFaults();
        _screen->screenshot(QStringLiteral("app_lock_refused_en"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        QTest::mouseClick(lockView()->unlockButton(), Qt::LeftButton);
        QTRY_VERIFY(_auth->promptOpen);
        // The start prompt plus the retry.
        QCOMPARE(_auth->prompts, 2);
        // The old error is cleared as soon as the new prompt opens, in the guard and in its view
        // alike.
        QVERIFY(!_guard->errorText());
        QVERIFY(lockView()->errorBox()->isHidden());
    }

    // The button is off while the prompt is open; once it is refused the keys are back on the
    // button, not on the page around it, so Space retries at once.
    void aRefusedPromptLeavesTheKeysOnTheUnlockButton()
    {
        setLock(true, 0);
        buildGuard();
        // QApplication::focusWidget() only reports a widget of the active window, so the window is
        // activated first.
        QApplication::setActiveWindow(_screen->host()->window());
        QTRY_VERIFY(_auth->promptOpen);
        QVERIFY(!lockView()->unlockButton()->isEnabled());
        _auth->release(false);
        QTRY_VERIFY(lockView()->unlockButton()->isEnabled());
        // Qt takes the focus away from a widget that is disabled, so it has to be given back after
        // the refusal.
        QCOMPARE(QApplication::focusWidget(), lockView()->unlockButton());
        // Sent to whichever widget has the focus, as a real key press would be, and not to the
        // button by name.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(_auth->promptOpen);
        QCOMPARE(_auth->prompts, 2);
    }

    void aPromptStartedElsewhereShowsVerifying()
    {
        setLock(true, 0);
        buildGuard();
        QTRY_VERIFY(_auth->promptOpen);
        _auth->release(false);
        QTRY_VERIFY(lockView()->unlockButton()->isEnabled());

        // Started on the service and not through the guard. The checks follow without running
        // events, so the lock view must react to the service's state at once.
        auto elsewhere = security().authenticate(QStringLiteral("Approve the agent"));
        QVERIFY(!lockView()->unlockButton()->isEnabled());
        QCOMPARE(buttonLabel(), QStringLiteral("Verifying..."));
        _auth->release(false);
        // The waiting caller gets false from the refusal, and the button is usable again directly
        // afterwards.
        QVERIFY(!QCoro::waitFor(std::move(elsewhere)));
        QVERIFY(lockView()->unlockButton()->isEnabled());
        QVERIFY(_guard->isLocked()); // a refusal elsewhere never unlocks
    }

    void languageSwitchWhileLocked()
    {
        setLock(true, 0);
        buildGuard();
        QTRY_VERIFY(_auth->promptOpen);
        _auth->release(false);
        QTRY_VERIFY(lockView()->unlockButton()->isEnabled());
        QCOMPARE(lockView()->messageLabel()->text(), QStringLiteral("Vault is locked. Please verify identity to continue."));

        _screen->setLanguage(QStringLiteral("zh"));
        // The switch reaches the guard through events, so it is polled. The texts after it are
        // then expected to have changed together.
        QTRY_VERIFY(_guard->isZh());
        QCOMPARE(lockView()->messageLabel()->text(), QStringLiteral("凭证库已锁定，请验证身份以继续"));
        QCOMPARE(buttonLabel(), QStringLiteral("使用 生物识别 解锁"));
        QCOMPARE(_guard->biometricName(), QStringLiteral("生物识别"));
        // The error from before the switch appears in the new language as well, so a string fixed
        // at the time of the refusal would not do.
        QCOMPARE(lockView()->errorBox()->text(), QStringLiteral("验证未通过，请点击下方按钮重新验证"));
        const QStringList faults = _screen->textFaults();
        _screen->screenshot(QStringLiteral("app_lock_refused_zh"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void minimisingWithAPromptOpenCancelsItAndRecordsThePause()
    {
        // Unlocked, timeout 300, a prompt from settings open: leaving must not let the return
        // hours later skip the lock.
        setLock(true, 300);
        buildGuard();
        unlock();
        // A prompt that the guard did not start, opened while it is unlocked.
        auto fromSettings = security().authenticate(QStringLiteral("Turn off the app lock"));
        QVERIFY(_auth->promptOpen);
        // Three hours are 10,800 s, far past the 300 s limit. The open prompt must not keep this
        // absence from being recorded.
        away(State::hidden, 3 * 3600 * 1000);
        // Minimising cancels the prompt, and its caller receives false, the same as for a refusal.
        QCOMPARE(_auth->cancels, 1);
        QVERIFY(!QCoro::waitFor(std::move(fromSettings)));
        back();
        QTRY_VERIFY(_guard->isLocked());
        QTRY_VERIFY(_auth->promptOpen);
        // The return locked the guard, so the hook is still owed and runs after the unlock below.
        QCOMPARE(_hookRuns, 0);
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        QTRY_COMPARE(_hookRuns, 1);

        // The lock's own prompt open while minimised: cancelled, prompted again on return.
        setLock(true, 0);
        _guard->lock();
        QTRY_VERIFY(_auth->promptOpen);
        const int prompts = _auth->prompts;
        away(State::hidden, 1000);
        // Cumulative: the prompt from settings and now the lock's own.
        QCOMPARE(_auth->cancels, 2);
        // The cancelled attempt has to finish first, so that the return opens a new prompt and
        // does not meet the old one.
        QTRY_VERIFY(!_guard->isAuthenticating());
        back();
        QTRY_COMPARE(_auth->prompts, prompts + 1);
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        QTRY_COMPARE(_hookRuns, 2);
    }

    void theSystemPromptsOwnFocusLossIsNoPause()
    {
        // Overrides init(): this prompt takes the foreground from the window, as a system dialog
        // does.
        _auth->leavesForeground = true;
        setLock(true, 0);
        buildGuard();
        QTRY_VERIFY(_auth->promptOpen);
        // With a timeout of 0 a real departure would lock at once. This one falls within the
        // prompt and must not count.
        _lifecycle->setState(State::hidden); // the system dialog took the foreground
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        // The foreground comes back only after the prompt was answered. This late return must
        // neither lock again nor run the hook.
        back();
        EventLoopDrain::run();
        QVERIFY(!_guard->isLocked());
        QCOMPARE(_hookRuns, 0);
        QCOMPARE(_auth->prompts, 1);
    }

    void nothingBeneathTheLockIsReachable()
    {
        setLock(true, 0);
        buildGuard();
        unlock();
        // Worked out while the page is visible and reused under the lock, so both clicks aim at
        // the same point.
        const QPoint buttonAt = _page->button->mapTo(_screen->host()->window(), _page->button->rect().center());
        QTest::mouseClick(_screen->host()->window()->windowHandle(), Qt::LeftButton, {}, buttonAt);
        QCOMPARE(_page->clicks, 1); // the same click reaches the page while unlocked
        // A palette-like layer with its own shortcut, and a ticker on the page.
        auto* palette = new QLabel(QStringLiteral("Quick fill palette"));
        int paletteHits = 0;
        auto* pick = new QShortcut(QKeySequence(QStringLiteral("Ctrl+1")), palette);
        connect(pick, &QShortcut::activated, this, [&] { ++paletteHits; });
        OverlayLayer* paletteLayer = _screen->host()->push(palette);
        // The ticker is given a clock and the lifecycle but no guard, and still has to stop while
        // the app is locked.
        TotpClockTicker ticker([] { return QDateTime::currentDateTime(); }, _lifecycle.get());
        ticker.start();
        QVERIFY(ticker.isTimerActive());
        // of() finds the guard for a widget in the page and also for a layer pushed onto the host,
        // but not for the host itself.
        QCOMPARE(AuthGuard::of(palette), _guard);
        QCOMPARE(AuthGuard::of(_page->button), _guard);
        QCOMPARE(AuthGuard::of(_screen->host()), nullptr);

        QTest::keyClick(_screen->host()->window(), Qt::Key_1, Qt::ControlModifier);
        // Proves that the shortcut works, so an unchanged count under the lock is meaningful.
        QCOMPARE(paletteHits, 1); // reachable while unlocked

        _guard->lock();
        QTRY_VERIFY(_auth->promptOpen);
        // A refusal keeps the guard locked with no prompt open, so the checks below meet the lock
        // view alone.
        _auth->release(false);
        QTRY_VERIFY(lockView()->unlockButton()->isEnabled());
        QVERIFY(!ticker.isTimerActive());
        QVERIFY(!paletteLayer->isVisible());
        QVERIFY(!_page->page->isVisible());
        QTest::keyClick(_screen->host()->window(), Qt::Key_1, Qt::ControlModifier);
        QTest::keyClick(_screen->host()->window(), Qt::Key_C, Qt::ControlModifier);
        // Through the window, so the click is routed to whatever is on top at that point.
        QTest::mouseClick(_screen->host()->window()->windowHandle(), Qt::LeftButton, {}, buttonAt);
        // Still the counts from before the lock: one palette hit, no page shortcut and one click.
        QCOMPARE(paletteHits, 1);
        QCOMPARE(_page->shortcutHits, 0);
        QCOMPARE(_page->clicks, 1);
        QStringList texts;
        collectAccessibleTexts(QAccessible::queryAccessibleInterface(_screen->host()->window()), texts);
        const QString all = texts.join(QLatin1Char('\n'));
        // Looks for the page's code, its account and the palette's text; the whole list is printed
        // on failure.
        QVERIFY2(!all.contains(QStringLiteral("123456")) && !all.contains(QStringLiteral("alice@example.com"))
                     && !all.contains(QStringLiteral("Quick fill palette")),
                 qPrintable(all));
        // Shows that the walk did reach the lock view, so the absent texts are not due to an empty
        // tree.
        QVERIFY(all.contains(QStringLiteral("Unlock with Biometrics")));
        // Pixels: the lock view covers the whole window opaquely.
        const QImage locked = _screen->host()->window()->grab().toImage();
        // A point near the window's corner must already have the lock view's background colour.
        QCOMPARE(locked.pixelColor(5, 5), lockView()->palette().color(QPalette::Window));

        QTest::mouseClick(lockView()->unlockButton(), Qt::LeftButton);
        _auth->release(true);
        QTRY_VERIFY(!_guard->isLocked());
        // The same layer object as before: locking hid it and did not remove it.
        QVERIFY(paletteLayer->isVisible());
        QVERIFY(ticker.isTimerActive());
        QTest::keyClick(_screen->host()->window(), Qt::Key_1, Qt::ControlModifier);
        // One hit before the lock and one now; the key pressed while locked was dropped and not
        // delivered late.
        QCOMPARE(paletteHits, 2);
    }

    void lockViewNamesAndTexts_data()
    {
        // An empty name falls back to the generic wording of the language, while a given name is
        // used as it is.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty en") << "" << false << "Unlock with Biometrics";
        QTest::newRow("empty zh") << "" << true << "使用 生物识别 解锁";
        QTest::newRow("face") << "Windows Hello Face" << false << "Unlock with Windows Hello Face";
    }

    void lockViewNamesAndTexts()
    {
        QFETCH(QString, name);
        QFETCH(bool, zh);
        QFETCH(QString, label);
        AppLockView view;
        // The view stands alone, without guard or screen. It is set to not verifying and without
        // an error, so the button shows its unlock label.
        view.setState(name, false, std::nullopt, zh);
        QCOMPARE(view.unlockButton()->label(), label);
        // The icon follows from the name: one containing "Face" gets the face icon, any other,
        // including an empty one, the fingerprint.
        QCOMPARE(view.unlockButton()->appIcon(), std::optional<AppIcon>(name.contains("Face") ? AppIcon::Face : AppIcon::Fingerprint));
        QCOMPARE(AppLockView::title(), QStringLiteral("Quendrel"));
    }
};

QTEST_MAIN(AuthGuardTest)
#include "auth_guard_test.moc"
