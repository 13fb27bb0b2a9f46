/*
 * Opens the settings page over fake operations and checks its texts, tiles, dialogs, toasts and
 * navigation. Before each test fresh storage and new fakes are set up; the test fills in the
 * fake's fields, opens the page above a first page, clicks parts found by object name and waits
 * for the outcome. State set before opening is read as the page is built, while later changes
 * reach an open page through the fake's changed signal. A test that opens a second page drops the
 * old window and makes a new fake first.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/growth/growth_nudge_service.h"
#include "features/security/auth_guard.h"
#include "features/settings/macos_background_tile.h"
#include "features/settings/settings_account_card.h"
#include "features/settings/settings_screen.h"
#include "support/event_loop_drain.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clipboard.h"
#include "support/fake_device_host.h"
#include "support/fake_local_auth.h"
#include "support/fake_settings_operations.h"
#include "support/import_test_support.h"
#include "support/screen_test_fixture.h"
#include "support/shown_part.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/centered_list_view.h"
#include "widgets/choice_dialog.h"
#include "widgets/choice_list_row.h"
#include "widgets/elided_label.h"
#include "widgets/inline_message.h"
#include "widgets/list_tile.h"
#include "widgets/secret_line_edit.h"
#include "widgets/status_pill.h"
#include "widgets/toast_widget.h"
#include "widgets/toggle_switch.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {
// No toast reads as an empty text, so a waiting comparison can poll before the toast is up without
// touching a null pointer.
QString toastText()
{
    ToastWidget* toast = AppToast::current();
    return toast ? toast->message() : QString();
}

// Active records get ids from 1 and archived ones from 1000, so the two groups stay apart for up
// to 999 active records. For example, 2 active and 1 archived give the ids 1, 2 and 1000.
QList<TotpRecord> recordsOf(int active, int archived)
{
    QList<TotpRecord> records;
    for (int i = 0; i < active; ++i)
        records.append(TestRecordBuilder(i + 1, QStringLiteral("active%1").arg(i)).secret(QStringLiteral("JBFHX9CSUMMI2IFV")));
    for (int i = 0; i < archived; ++i)
        records.append(TestRecordBuilder(1000 + i, QStringLiteral("old%1").arg(i))
                           .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
                           .archived());
    return records;
}
} // namespace

// The settings page over a fake session: what it shows, and where each tile's flow goes.
class SettingsScreenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> _screen;
    // Kept so that a test can set what the device supports and how the prompt is answered, before
    // or after the page is open.
    std::shared_ptr<FakeLocalAuth> _auth;
    std::unique_ptr<FakeAppLifecycle> _lifecycle = std::make_unique<FakeAppLifecycle>();
    // Handed to the page in open(). A test that opens the page again puts a new one here first.
    FakeSettingsOperations* _ops = nullptr;
    // The screen's device services: the process's own unless a test sets a fake.
    TestDeviceServices _devices;
    // This pointer and the page below belong to the window in _screen: cleanup drops the window
    // first and then clears both.
    AppNavigator* _navigator = nullptr;
    SettingsScreen* _page = nullptr;

    // A window with a first page and the settings page pushed above it, as the home opens it.
    void open(const QString& language = QStringLiteral("en"), SettingsScreen::Pages pages = {},
              QSize size = QSize(960, 680))
    {
        // The new window is built before the assignment frees an old one. Tests that open twice
        // reset _screen first, so that two windows do not stand side by side.
        _screen = std::make_unique<ScreenTestFixture>(size, language);
        _navigator = new AppNavigator;
        _screen->host()->setContent(_navigator);
        // The page underneath gives the depth checks their meaning: 2 is the settings page on top,
        // 1 is the settings page closed, 3 is another page above it.
        auto* home = new QWidget;
        home->setObjectName(QStringLiteral("home_stand_in"));
        _navigator->setRoot(home);
        // The device services are read here, so a test that wants its own clipboard or growth
        // service sets it in _devices before calling open().
        _page = new SettingsScreen(_ops, _devices.services(), std::move(pages));
        _navigator->push(_page);
        // Biometric detection runs on after the page is pushed. Waiting for its end keeps the
        // security card from changing in the middle of a test.
        QTRY_VERIFY(!_page->isDetectingBiometric());
    }

    // The plain QWidget default serves where only presence or visibility counts. A part that is
    // not there comes back as null, which several tests check for.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return _screen->findByName<T>(name);
    }
    ListTile* tile(const QString& name) const { return find<ListTile>(name); }

    void choose(const QString& row)
    {
        // A picker opens some time after its tile was clicked, so the row is waited for. If it
        // does not come, the macro leaves here, before the click below would use a null row.
        QTRY_VERIFY(find<ChoiceListRow>(row));
        find<ChoiceListRow>(row)->click();
    }

    // Pages whose sign-in page only counts how often it was asked for.
    static SettingsScreen::Pages countingSignIns(int& count)
    {
        SettingsScreen::Pages pages;
        // The counter is held by reference: it has to be alive whenever the page may still ask for
        // a sign-in page.
        pages.signIn = [&count] {
            ++count;
            // A real widget is returned, so the navigator can push it and the depth grows as it
            // would with a true sign-in page.
            return new QWidget;
        };
        return pages;
    }

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        FakeLocalAuth::uninstall();
        _auth = FakeLocalAuth::install();
        _auth->leavesForeground = false;
        _ops = new FakeSettingsOperations;
        // Drops the clipboard and growth pointers that an earlier test may have set to its own
        // local objects.
        _devices = {};
        // Fixes the platform, so results do not depend on the machine the tests run on. Tests
        // about Windows or macOS set their own before opening the page.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
    }

    void cleanup()
    {
        // The window goes first, while the fakes and the storage its page works with are still in
        // place.
        _screen.reset();
        _page = nullptr;
        _navigator = nullptr;
        // An empty optional takes the override away, so the next user of these static settings
        // does not inherit a test's value.
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        GrowthNudgeService::setWebsiteForTesting(std::nullopt);
        FakeLocalAuth::uninstall();
        TestAppStorage::useFreshMemory();
    }

    // ---- Account card ----

    void accountCardFollowsTheSession_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("who"); // 0 signed out, 1 phone, 2 odd phone, 3 user name, 4 empty user name
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("archived");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QString>("activeText");
        QTest::addColumn<QString>("archivedText");
        // The number 13800138000 keeps its first three and last four digits, with four stars
        // between them. One active record takes the singular "1 item", while no archived ones take
        // "0 items".
        QTest::newRow("phone masked") << "en" << 1 << false << false << 1 << 0 << "138****8000" << "Cloud Sync Normal"
                                      << false << "1 item" << "0 items";
        // A phone in another form is shown unmasked, and it still goes before the user name
        // "alice".
        QTest::newRow("phone that is no mobile number") << "en" << 2 << false << true << 2 << 3 << "+1 555 0100"
                                                        << "Syncing..." << false << "2 items" << "3 items";
        // Both flags are set here: being offline wins over a running sync in the pill.
        QTest::newRow("user name") << "en" << 3 << true << true << 0 << 1 << "alice" << "Offline" << false << "0 items"
                                   << "1 item";
        // Someone is signed in, so no sign-in button is offered, although the empty name makes the
        // card fall back to the text of a local vault.
        QTest::newRow("empty user name") << "en" << 4 << false << false << 0 << 0 << "Local Offline Vault"
                                         << "Cloud Sync Normal" << false << "0 items" << "0 items";
        // The button needs both conditions, no user and offline. The user name row above is
        // offline with a user and has no button, and the next row has no user but is online and
        // has none either.
        QTest::newRow("signed out, offline") << "en" << 0 << true << false << 5 << 0 << "Local Offline Vault" << "Offline"
                                             << true << "5 items" << "0 items";
        QTest::newRow("signed out, online") << "en" << 0 << false << false << 5 << 0 << "Local Offline Vault"
                                            << "Cloud Sync Normal" << false << "5 items" << "0 items";
        // The Chinese counter has no plural: 1 and 2 take the same word.
        QTest::newRow("chinese") << "zh" << 0 << true << false << 1 << 2 << "本地离线凭证库" << "离线模式" << true << "1 项"
                                 << "2 项";
    }
    void accountCardFollowsTheSession()
    {
        QFETCH(QString, language);
        QFETCH(int, who);
        QFETCH(bool, offline);
        QFETCH(bool, syncing);
        QFETCH(int, active);
        QFETCH(int, archived);
        QFETCH(QString, name);
        QFETCH(QString, pill);
        QFETCH(bool, signIn);
        QFETCH(QString, activeText);
        QFETCH(QString, archivedText);
        // The value 0 falls to the default and leaves the fake without a user, which is the
        // signed-out state.
        switch (who) {
        case 1: _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), QStringLiteral("13800138000")); break;
        case 2: _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), QStringLiteral("+1 555 0100")); break;
        case 3: _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice")); break;
        case 4: _ops->signedIn = FakeSettingsOperations::user(QString()); break;
        default: break;
        }
        // These fields are set before the page is built, so it reads them at once and no changed
        // signal is needed.
        _ops->offline = offline;
        _ops->syncing = syncing;
        _ops->records = recordsOf(active, archived);
        open(language);
        // The label may cut a long name to fit its width, so the full text is compared, not the
        // part on show.
        QCOMPARE(find<ElidedLabel>(QStringLiteral("settings_account_name"))->fullText(), name);
        QCOMPARE(find<StatusPill>(QStringLiteral("settings_account_status"))->text(), pill);
        QCOMPARE(find<AppButton>(QStringLiteral("settings_account_sign_in"))->isVisible(), signIn);
        QCOMPARE(find<QLabel>(QStringLiteral("settings_metric_active"))->text(), activeText);
        QCOMPARE(find<QLabel>(QStringLiteral("settings_metric_archived"))->text(), archivedText);
        // Not a column of the table, because the text is the same in every row, the Chinese one
        // included.
        QCOMPARE(find<QLabel>(QStringLiteral("settings_metric_encryption"))->text(), QStringLiteral("AES-256"));
    }

    void pageRedrawsWhenTheSessionChangesElsewhere()
    {
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), QStringLiteral("13800138000"));
        _ops->syncing = true;
        open();
        QCOMPARE(find<StatusPill>(QStringLiteral("settings_account_status"))->text(), QStringLiteral("Syncing..."));
        // While a sync runs the tile is disabled rather than hidden, so a second sync cannot be
        // started from it.
        QVERIFY(!tile(QStringLiteral("settings_sync_tile"))->isEnabled());
        QVERIFY(tile(QStringLiteral("settings_logout_tile"))->isVisible());
        // The sync ends, then the server refuses the token: the session signs out.
        _ops->syncing = false;
        // Setting a field of the fake tells the page nothing; this signal does. The comparisons
        // after it do not wait, so the redraw has to be done by the time the emit returns.
        emit _ops->changed();
        QCOMPARE(find<StatusPill>(QStringLiteral("settings_account_status"))->text(), QStringLiteral("Cloud Sync Normal"));
        QVERIFY(tile(QStringLiteral("settings_sync_tile"))->isEnabled());
        // Signing out is seen by the page as an empty user, with offline set beside it.
        _ops->signedIn.reset();
        _ops->offline = true;
        emit _ops->changed();
        QCOMPARE(find<ElidedLabel>(QStringLiteral("settings_account_name"))->fullText(), QStringLiteral("Local Offline Vault"));
        QVERIFY(tile(QStringLiteral("settings_login_tile"))->isVisible());
        QVERIFY(!tile(QStringLiteral("settings_logout_tile"))->isVisible());
        QVERIFY(!tile(QStringLiteral("settings_delete_account_tile"))->isVisible());
        // The about tile does not depend on a user, so a sign-out must leave it in place.
        QVERIFY(tile(QStringLiteral("settings_about_tile"))->isVisible());
    }

    // ---- Kept and shown again ----

    // A page kept when closed reads everything again when it is shown again: the session
    // (changed with no notice while it was closed), the app lock, and the list starts at the top.
    void aKeptPageShowsTheStateOfItsNextVisit()
    {
        _ops->offline = true;
        _ops->records = recordsOf(2, 0);
        open();
        AppNavigator::keepWhenClosed(_page);
        // A page that is still open refuses to be reopened; the answer turns to yes only after it
        // was closed.
        QVERIFY(!_page->reopen());
        // The list is looked up once and used again after the second visit, which works because
        // the kept page is shown again and not rebuilt.
        auto* list = find<CenteredListView>(QStringLiteral("settings_list"));
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        // Makes sure that the list did scroll. Without this the check for position 0 on the next
        // visit would pass even if nothing had been reset.
        QVERIFY(list->verticalScrollBar()->value() > 0);
        // Escape closes the settings page and leaves the first page alone on the navigator.
        QTest::keyClick(_page, Qt::Key_Escape);
        QCOMPARE(_navigator->depth(), 1);
        QVERIFY(!_page->isOpen());

        // No changed signal follows these lines on purpose: the page has to pick up the new state
        // by itself when it is reopened.
        _ops->offline = false;
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), QStringLiteral("13800138000"));
        _ops->records = recordsOf(5, 3);
        TaskWaiter::wait(SecurityService::instance().setBiometricEnabled(true));
        // Lets work queued by the close run before the page comes back.
        EventLoopDrain::run();
        QPointer<SettingsScreen> page(_page);
        // Reopening prepares the page and says whether it may be used again; showing it is a
        // second step, the push below.
        QVERIFY(_page->reopen());
        _navigator->push(_page);
        QVERIFY(_page->isOpen());
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(find<QLabel>(QStringLiteral("settings_metric_archived"))->text(), QStringLiteral("3 items"));
        QVERIFY(tile(QStringLiteral("settings_logout_tile"))->isVisible());
        QVERIFY(!tile(QStringLiteral("settings_login_tile"))->isVisible());
        // The app lock state arrives later than the session's values, so the switch is waited for,
        // and the auto-lock tile is checked after it.
        QTRY_VERIFY(find<ToggleSwitch>(QStringLiteral("settings_biometric_switch"))->isChecked());
        QVERIFY(tile(QStringLiteral("settings_auto_lock_tile"))->isVisible());
        // The guarded pointer turns null if the page is destroyed, so equality here means that the
        // very same page lived through the second visit.
        QCOMPARE(page.data(), _page);
    }

    // Fonts and colours of its parts follow the language and the theme only when built: after
    // either changed the page is not shown again.
    void aKeptPageIsNotReusedAfterALanguageOrThemeChange()
    {
        // The first pass changes the language and the second the palette, each on a window and a
        // page of its own, so one change cannot hide the effect of the other.
        for (const bool language : {true, false}) {
            open();
            AppNavigator::keepWhenClosed(_page);
            QVERIFY(_navigator->pop());
            // The closed page is usable at this point, which pins the refusal below on the change
            // made in between.
            QVERIFY(_page->reopen());
            if (language)
                _screen->setLanguage(QStringLiteral("zh"));
            else
                _screen->host()->setPalette(AppColors::darkPalette());
            QVERIFY(!_page->reopen());
            _screen.reset();
            // The old fake went to the page that was just dropped; the next open() needs a new
            // one.
            _ops = new FakeSettingsOperations;
        }
    }

    // A page built inside its window and never shown (readied while the home was idle) opens
    // as a kept page does; after a language change it is built again.
    void aPageBuiltHiddenInItsWindowOpensUntilTheLanguageChanges()
    {
        // Built by hand instead of with open(), because that would push the page at once and this
        // test needs it hidden first.
        _screen = std::make_unique<ScreenTestFixture>(QSize(960, 680), QStringLiteral("zh"));
        _navigator = new AppNavigator;
        _screen->host()->setContent(_navigator);
        _navigator->setRoot(new QWidget);
        // The last argument puts the page inside the navigator from the start, without a push, so
        // it takes its language from the window it will open in.
        _page = new SettingsScreen(_ops, _devices.services(), {}, _navigator);
        AppNavigator::keepWhenClosed(_page);
        QVERIFY(!_page->isOpen());
        // A page that has not been shown yet counts as closed and may be opened, just like one
        // kept from an earlier visit.
        QVERIFY(_page->reopen());
        _navigator->push(_page);
        QVERIFY(_page->isVisible());
        QVERIFY(_navigator->pop());
        // The page was built in Chinese, so the switch to English makes it stale.
        _screen->setLanguage(QStringLiteral("en"));
        QVERIFY(!_page->reopen());
    }

    // What a closed page started does not touch the window after it: the sign-in action of
    // a toast the page showed opens nothing once the page is closed.
    void aClosedPageOpensNothing()
    {
        int signInPages = 0;
        const SettingsScreen::Pages pages = countingSignIns(signInPages);
        _ops->offline = true;
        open(QStringLiteral("en"), pages);
        // Keeping the page means it still exists after the pop. That nothing opens is then due to
        // its being closed, not to its being gone.
        AppNavigator::keepWhenClosed(_page);
        tile(QStringLiteral("settings_sync_tile"))->click();
        QTRY_VERIFY(AppToast::current());
        // The button belongs to the toast and not to the page, so it can still be clicked after
        // the page is popped.
        auto* login = AppToast::current()->findChild<QPushButton*>(QStringLiteral("app_toast_action"));
        QVERIFY(login);
        QVERIFY(_navigator->pop());
        login->click();
        // Gives a late push the chance to happen, so that the zero and the depth below prove
        // something.
        EventLoopDrain::run();
        QCOMPARE(signInPages, 0);
        QCOMPARE(_navigator->depth(), 1);
    }

    // ---- Security ----

    void autoLockStatusTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("currentRow");
        // A stored value need not be one of the picker's choices: 300 seconds reads as 5 minutes
        // on the tile, but no row is marked for it.
        QTest::newRow("300: a text, no row") << 300 << "Lock after 5 minutes" << "";
        // 5400 / 60 = 90. An hour and a half is no whole number of hours, so the text stays in
        // minutes.
        QTest::newRow("5400 in minutes") << 5400 << "Lock after 90 min" << "";
        // 90 seconds are one and a half minutes, shown as 2.
        QTest::newRow("90 rounds up") << 90 << "Lock after 2 min" << "";
        QTest::newRow("immediately") << 0 << "Lock immediately on leave" << "auto_lock_0";
        // 7 * 24 * 3600 = 604800 seconds. This value has a row of its own, named after the
        // seconds.
        QTest::newRow("a week") << 604800 << "Lock after 1 week" << "auto_lock_604800";
    }
    void autoLockStatusTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, status);
        QFETCH(QString, currentRow);
        // The auto-lock tile is shown while the app lock is on, so the lock and its time are
        // stored before the page opens.
        TaskWaiter::wait(SecurityService::instance().setBiometricEnabled(true));
        TaskWaiter::wait(SecurityService::instance().setAutoLockTimeoutSeconds(seconds));
        open();
        ListTile* autoLock = tile(QStringLiteral("settings_auto_lock_tile"));
        QVERIFY(autoLock->isVisible());
        QCOMPARE(autoLock->subtitle(), status);
        autoLock->click();
        QTRY_VERIFY(find<ChoiceDialog>(QStringLiteral("auto_lock_picker")));
        // The names of all marked rows are joined: a second marked row would show up after a
        // comma, and no marked row gives the empty text the table expects.
        QStringList current;
        for (ChoiceListRow* row : find<ChoiceDialog>(QStringLiteral("auto_lock_picker"))->rows())
            if (row->isCurrent())
                current << row->objectName();
        QCOMPARE(current.join(QLatin1Char(',')), currentRow);
        // Choosing stores the value and shows it.
        choose(QStringLiteral("auto_lock_3600"));
        QTRY_COMPARE(autoLock->subtitle(), QStringLiteral("Lock after 1 hour"));
        // The tile shows the new text by now, and the value can be read back without waiting: 3600
        // seconds for the one hour chosen.
        QCOMPARE(SecurityService::instance().getAutoLockTimeoutSecondsSync(), 3600);
    }

    // The security card follows the app-lock flow: the switch, then the tiles that only a lock
    // on has.
    void securityTilesFollowTheAppLock()
    {
        // Set before open(), so the page is built as on Windows and not with the platform chosen
        // in init().
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("windows"));
        _auth->supported = true;
        _auth->queryable = true;
        // Hardware, a readable state and an enrolled finger together make the switch usable; the
        // answer below lets the prompt succeed.
        _auth->enrolled = {BiometricType::fingerprint};
        _auth->answer = true;
        open();
        auto* toggle = find<ToggleSwitch>(QStringLiteral("settings_biometric_switch"));
        QVERIFY(toggle->isEnabled());
        QVERIFY(!toggle->isChecked());
        QVERIFY(!tile(QStringLiteral("settings_auto_lock_tile"))->isVisible());
        QVERIFY(!tile(QStringLiteral("settings_lock_now_tile"))->isVisible());
        toggle->click();
        // Turning the lock on passes through the prompt, so the switch is not yet on when the
        // click returns. The tiles that depend on it are checked after this wait.
        QTRY_VERIFY(toggle->isChecked());
        QVERIFY(_page->appLock()->isBiometricEnabled());
        QVERIFY(tile(QStringLiteral("settings_auto_lock_tile"))->isVisible());
        QVERIFY(tile(QStringLiteral("settings_lock_now_tile"))->isVisible());
        // A click on the row does the same as one on its switch. With the lock on it asks first,
        // and the lock stays on until the dialog is confirmed.
        tile(QStringLiteral("settings_biometric_tile"))->click();
        QTRY_VERIFY(find(QStringLiteral("disable_bio_lock_dialog_confirm")));
        find<AppButton>(QStringLiteral("disable_bio_lock_dialog_confirm"))->click();
        QTRY_VERIFY(!toggle->isChecked());
        QVERIFY(!tile(QStringLiteral("settings_auto_lock_tile"))->isVisible());
        // Lock now leaves the page.
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), std::nullopt, true);
        // The lock is off again and the user set above is not known to the page yet; the click on
        // the lock tile relies on the redraw this causes.
        emit _ops->changed();
        tile(QStringLiteral("settings_lock_now_tile"))->click();
        // Not waited for: the page is closed and the vault locked, once, by the time the click
        // returns.
        QCOMPARE(_navigator->depth(), 1);
        QCOMPARE(_ops->vaultLocks, 1);
    }
    // A tile with a switch is one Tab stop: Space on the row flips the setting, and Tab goes
    // on past the switch, which is no stop of its own.
    void aSwitchTileIsOneStop()
    {
        open();
        _screen->host()->activateWindow();
        // Keyboard focus moves only in an active window, and without one the focus widget asked
        // for below would be null.
        QVERIFY(QTest::qWaitForWindowActive(_screen->host()));
        auto* row = tile(QStringLiteral("settings_clipboard_tile"));
        auto* toggle = find<ToggleSwitch>(QStringLiteral("clipboard_auto_clear_switch"));
        // The test compares with the starting state, so it holds whatever the setting's default
        // is.
        const bool before = toggle->isChecked();
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Space);
        QTRY_COMPARE(toggle->isChecked(), !before);
        QTest::keyClick(row, Qt::Key_Tab);
        // Both halves are needed: focus that went nowhere is null and would also differ from the
        // row.
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget() != row);
        // Goes over all switches of the page and not just the clipboard one; the object name in
        // the message tells which of them takes Tab.
        for (ToggleSwitch* each : _page->findChildren<ToggleSwitch*>())
            QVERIFY2(!(each->focusPolicy() & Qt::TabFocus), qPrintable(each->objectName()));
    }

    // A click on a tile the window's bottom edge cuts acts at once, as on a tile in full view:
    // the press gives the tile the focus, and the list does not scroll it away from under the
    // pointer before the release.
    void aClickOnATileCutByTheBottomEdgeActs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("tileName");
        // Two languages, two window sizes and two tiles make eight rows, with tags such as "en
        // wide settings_clipboard_tile". The width decides the word: 960 is over 500 and so wide,
        // 440 is narrow.
        for (const char* language : {"en", "zh"}) {
            for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
                for (const char* name : {"settings_clipboard_tile", "settings_language_tile"}) {
                    const QByteArray tag = QByteArray(language) + (size.width() > 500 ? " wide " : " narrow ") + name;
                    QTest::newRow(tag.constData())
                        << QString::fromLatin1(language) << size << QString::fromLatin1(name);
                }
            }
        }
    }
    void aClickOnATileCutByTheBottomEdgeActs()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(QString, tileName);
        // Signed in, with the account's tiles above the switch, as in the window.
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), QStringLiteral("13800138000"), true);
        open(language, {}, size);
        _screen->host()->activateWindow();
        // A press gives a tile the focus only in an active window, and that focus change is what
        // could make the list scroll.
        QVERIFY(QTest::qWaitForWindowActive(_screen->host()));
        auto* list = find<CenteredListView>(QStringLiteral("settings_list"));
        ListTile* row = tile(tileName);
        QWidget* viewport = list->viewport();
        // Two thirds of the tile above the bottom edge, the rest below it.
        settleLayouts(_screen->host());
        // Measured within the list's content, so the value does not depend on how far the list is
        // scrolled now.
        const int top = row->mapTo(list->widget(), QPoint(0, 0)).y();
        // With a tile 60 high at 900 and a viewport 600 high this gives 900 - 600 + 40 = 340. The
        // tile then starts at 560, with 40 pixels above the edge and 20 below it.
        list->verticalScrollBar()->setValue(top - viewport->height() + row->height() * 2 / 3);
        settleLayouts(_screen->host());
        const int shownTop = row->mapTo(viewport, QPoint(0, 0)).y();
        // Checks the setup before the click. The scroll bar keeps its value within its range, so a
        // tile near either end of the list might not be cut at all, and the test would prove
        // nothing.
        QVERIFY2(shownTop > 0 && shownTop < viewport->height() && shownTop + row->height() > viewport->height(),
                 qPrintable(QStringLiteral("tile at %1, %2 high, list %3 high")
                                .arg(shownTop)
                                .arg(row->height())
                                .arg(viewport->height())));
        auto* toggle = find<ToggleSwitch>(QStringLiteral("clipboard_auto_clear_switch"));
        const bool before = toggle->isChecked();
        // Through the window, as a real pointer: the release goes to the tile the press found.
        const QPoint inTile(row->width() / 3, (viewport->height() - shownTop) / 2);
        // The point lies halfway down the visible strip: with a top at 560 and an edge at 600 that
        // is 20 pixels into the tile. It is mapped to the host because the event goes to the
        // window.
        QTest::mouseClick(_screen->host()->windowHandle(), Qt::LeftButton, {}, row->mapTo(_screen->host(), inTile));
        // Each tile shows its reaction in its own way: the clipboard tile flips its switch, the
        // language tile opens a picker over the page.
        if (tileName == QLatin1String("settings_clipboard_tile"))
            QTRY_COMPARE(toggle->isChecked(), !before);
        else
            QTRY_VERIFY(_screen->host()->hasLayers());
        _screen->screenshot(QStringLiteral("settings_cut_tile_clicked_") + language + QLatin1Char('_')
                            + QString::number(size.width()) + QLatin1Char('_') + tileName);
    }

    void brokerAndMissingDialogsSayWhy()
    {
        open();
        // The fake starts without a user, so both tiles answer with a request to sign in.
        tile(QStringLiteral("settings_ai_agents_tile"))->click();
        QCOMPARE(toastText(), QStringLiteral("Please sign in first to manage AI agents"));
        tile(QStringLiteral("settings_vault_e2ee_tile"))->click();
        // Waited for, because the earlier toast may still be the current one when the click
        // returns.
        QTRY_COMPARE(toastText(), QStringLiteral("Credential Encryption requires an account. Please log in first."));
        QVERIFY(AppToast::current()->hasAction());
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"));
        // The same tile gives another answer once the page knows of a user.
        emit _ops->changed();
        tile(QStringLiteral("settings_ai_agents_tile"))->click();
        QCOMPARE(toastText(), QStringLiteral("Not available yet"));
        // The tile ended in a notice, so the settings page must still be the top one.
        QCOMPARE(_navigator->depth(), 2);
    }

    // ---- Appearance ----

    void pickersShowTheCurrentChoiceAndStoreTheNewOne()
    {
        open();
        QCOMPARE(tile(QStringLiteral("settings_language_tile"))->subtitle(), QStringLiteral("Follow System"));
        tile(QStringLiteral("settings_language_tile"))->click();
        QTRY_VERIFY(find<ChoiceListRow>(QStringLiteral("language_system")));
        // Following the system is a row like the others and is marked while no language is chosen.
        QVERIFY(find<ChoiceListRow>(QStringLiteral("language_system"))->isCurrent());
        choose(QStringLiteral("language_en"));
        QTRY_COMPARE(_ops->localeCalls.size(), 1);
        // A chosen language reaches the session as its code in an optional. An empty optional, as
        // checked further down, means following the system again.
        QCOMPARE(_ops->localeCalls.last(), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(tile(QStringLiteral("settings_language_tile"))->subtitle(), QStringLiteral("English"));
        // No wait is needed before this click: the first choice has been stored, and choose()
        // waits for the row of the new picker.
        tile(QStringLiteral("settings_language_tile"))->click();
        choose(QStringLiteral("language_system"));
        QTRY_COMPARE(_ops->localeCalls.size(), 2);
        QCOMPARE(_ops->localeCalls.last(), std::optional<QString>());

        tile(QStringLiteral("settings_theme_tile"))->click();
        choose(QStringLiteral("theme_dark"));
        QTRY_COMPARE(_ops->theme, SessionThemeMode::dark);
        QCOMPARE(tile(QStringLiteral("settings_theme_tile"))->subtitle(), QStringLiteral("Dark Mode"));
        // Escape changes nothing.
        tile(QStringLiteral("settings_orientation_tile"))->click();
        QTRY_VERIFY(find(QStringLiteral("orientation_picker")));
        QTest::keyClick(find(QStringLiteral("orientation_picker")), Qt::Key_Escape);
        // The picker has to be gone before the tile is clicked again, or the next step could find
        // a row of the old one.
        QTRY_VERIFY(!find(QStringLiteral("orientation_picker")));
        QCOMPARE(_ops->orientation, AppOrientationMode::system);
        tile(QStringLiteral("settings_orientation_tile"))->click();
        choose(QStringLiteral("orientation_landscape"));
        QTRY_COMPARE(tile(QStringLiteral("settings_orientation_tile"))->subtitle(), QStringLiteral("Landscape Only"));
    }

    void macosTileOnlyOnMacos()
    {
        open();
        QVERIFY(!find<MacosBackgroundTile>(QStringLiteral("macos_hide_on_close_tile")));
        // The old page goes before the platform changes, so it does not live on under another
        // system than the one it was built for.
        _screen.reset();
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("macos"));
        _ops = new FakeSettingsOperations;
        open();
        auto* macos = find<MacosBackgroundTile>(QStringLiteral("macos_hide_on_close_tile"));
        QVERIFY(macos);
        // Nothing stored: on. Off is stored at once.
        QVERIFY(macos->isOn());
        find<ToggleSwitch>(QStringLiteral("macos_hide_on_close_switch"))->click();
        QVERIFY(!macos->isOn());
        // The optional tells a stored false from nothing stored. Nothing stored reads as on, so
        // turning it off has to leave an explicit value behind.
        QTRY_COMPARE(AppStorage::instance().getBoolSync(QStringLiteral("qd_macos_hide_to_background_on_close")),
                     std::optional<bool>(false));
        // No update tile on macOS.
        QVERIFY(!find(QStringLiteral("settings_software_update_tile")));
    }

    // ---- Services and about ----

    // Sharing hands out the maker's download page: a build without a site address has no link
    // to share and offers no share tile.
    void shareTileOnlyWithASiteAddress()
    {
        // Held in a local for the whole test: the growth service below is built on this fake's
        // clipboard, and the copied text is read from it at the end.
        const std::shared_ptr<FakeClipboard> clipboard = FakeClipboard::install();
        GrowthNudgeService growth(clipboard->service());
        // Both services are set before open(), which hands them to the page as it is built.
        _devices.clipboard = &clipboard->service();
        _devices.growth = &growth;
        GrowthNudgeService::setWebsiteForTesting(QString());
        open();
        // The tile is built in either case and merely hidden, so find() returns it and its
        // visibility can be asked.
        QVERIFY(!find(QStringLiteral("settings_share_tile"))->isVisibleTo(_page));
        QVERIFY(find(QStringLiteral("settings_about_tile"))->isVisibleTo(_page));
        _screen.reset();

        GrowthNudgeService::setWebsiteForTesting(QStringLiteral("https://www.example.test/"));
        _ops = new FakeSettingsOperations;
        open();
        auto* share = tile(QStringLiteral("settings_share_tile"));
        QVERIFY(share->isVisibleTo(_page));
        // The tile sits far down the list and is scrolled into view before the click.
        find<CenteredListView>(QStringLiteral("settings_list"))->ensureWidgetVisible(share);
        share->click();
        // The fake's text is an optional, so an empty string stands in until the copy is made. The
        // expected link joins the address, its final slash not doubled, with the page's language
        // and the download path.
        QTRY_COMPARE(clipboard->text.value_or(QString()),
                     QStringLiteral("https://www.example.test/en/download?utm_source=app_share&utm_medium=referral"));
        QCOMPARE(toastText(), QStringLiteral("Share link copied to clipboard"));
        // Taken down here, because the shared cleanup does not touch the clipboard fake.
        FakeClipboard::uninstall();
    }

    // ---- Data and backup ----

    void manualSyncSaysWhatHappened()
    {
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"));
        open();
        tile(QStringLiteral("settings_sync_tile"))->click();
        // The fake has no message to report, which the page turns into the text for nothing new.
        QTRY_COMPARE(toastText(), QStringLiteral("Already up to date, no sync needed"));
        _ops->sync = QStringLiteral("Merged 3 records");
        tile(QStringLiteral("settings_sync_tile"))->click();
        QTRY_COMPARE(toastText(), QStringLiteral("Merged 3 records"));
        // The message is taken when it is shown, so a later sync that merges nothing cannot repeat
        // it.
        QVERIFY(!_ops->sync);
        // From here on a refresh fails. While the session has an error text, the toast shows that
        // text.
        _ops->failRefresh = true;
        _ops->error = QStringLiteral("Network unreachable");
        tile(QStringLiteral("settings_sync_tile"))->click();
        QTRY_COMPARE(toastText(), QStringLiteral("Network unreachable"));
        // Still failing, but now without a reason to show, so the page falls back to its general
        // text.
        _ops->error.reset();
        tile(QStringLiteral("settings_sync_tile"))->click();
        QTRY_COMPARE(toastText(), QStringLiteral("Refresh failed"));
        // While a sync runs the tile takes no taps.
        _ops->syncing = true;
        emit _ops->changed();
        // Counted just before the click, since the earlier syncs of this test have already raised
        // the number.
        const int before = _ops->refreshes;
        tile(QStringLiteral("settings_sync_tile"))->click();
        QCOMPARE(_ops->refreshes, before);
    }

    // Signed out there is nothing to sync with: the tile asks for a sign-in the way the
    // encryption tile does, and starts no sync.
    void manualSyncSignedOutAsksForASignIn()
    {
        int signInPages = 0;
        const SettingsScreen::Pages pages = countingSignIns(signInPages);
        _ops->offline = true;
        // The counting pages go in with open(), so the sign-in action of the toast has somewhere
        // to lead.
        open(QStringLiteral("en"), pages);
        tile(QStringLiteral("settings_sync_tile"))->click();
        QTRY_COMPARE(toastText(), QStringLiteral("Cloud sync requires an account. Please log in first."));
        // The toast is up by now, so the flow has made its choice, and no refresh was started on
        // the way.
        QCOMPARE(_ops->refreshes, 0);
        auto* login = AppToast::current()->findChild<QPushButton*>(QStringLiteral("app_toast_action"));
        QVERIFY(login);
        QCOMPARE(login->text(), QStringLiteral("Login"));
        login->click();
        QTRY_COMPARE(signInPages, 1);
        // The first page, the settings page and the sign-in page: the toast's action opens above
        // the settings and does not replace them.
        QCOMPARE(_navigator->depth(), 3);
    }

    void clearDataAsksForVerificationFirst()
    {
        // With the app lock on, clearing data has to pass the prompt before its dialog opens.
        TaskWaiter::wait(SecurityService::instance().setBiometricEnabled(true));
        int dialogs = 0;
        SettingsScreen::Pages pages;
        // Stands in for the real dialog: it counts how often it was reached and reports at once
        // that the data was cleared.
        pages.clearData = [&dialogs](QWidget*, SettingsScreen::ExportCallback) -> QCoro::Task<bool> {
            ++dialogs;
            co_return true;
        };
        open(QStringLiteral("en"), pages);
        _auth->answer = false;
        tile(QStringLiteral("settings_clear_data_tile"))->click();
        QTRY_COMPARE(toastText(), QStringLiteral("Authentication failed, no data was cleared"));
        // A refused prompt must stop the flow before the dialog, not after it.
        QCOMPARE(dialogs, 0);
        _auth->answer = true;
        tile(QStringLiteral("settings_clear_data_tile"))->click();
        QTRY_COMPARE(dialogs, 1);
        // The dialog's true makes the settings page close, which leaves the first page.
        QTRY_COMPARE(_navigator->depth(), 1);
    }

    // ---- Account ----

    void logoutAsksWithTheRawPhoneThenClosesThePageFirst()
    {
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), QStringLiteral("13800138000"));
        QString asked;
        bool answer = false;
        SettingsScreen::Pages pages;
        // Plays the confirmation dialog: it notes the label it was given and returns whatever the
        // test has set as the answer.
        pages.confirmLogout = [&](QWidget*, QString label) -> QCoro::Task<bool> {
            asked = label;
            co_return answer;
        };
        open(QStringLiteral("en"), pages);
        tile(QStringLiteral("settings_logout_tile"))->click();
        // The dialog gets the full number, unlike the account card, which masks the same number as
        // 138****8000.
        QTRY_COMPARE(asked, QStringLiteral("13800138000"));
        // The question was asked, but its answer may still be on the way. Letting the loop run
        // makes the zero below mean a refusal and not a logout still to come.
        EventLoopDrain::run();
        QCOMPARE(_ops->logouts, 0);
        QCOMPARE(_navigator->depth(), 2);
        answer = true;
        // Closing the page may take the fake with it, so it is watched through a pointer that
        // turns null instead of dangling.
        QPointer<FakeSettingsOperations> ops = _ops;
        tile(QStringLiteral("settings_logout_tile"))->click();
        QTRY_COMPARE(_navigator->depth(), 1);
        // Either the fake is already gone with its page, or it has counted exactly one logout.
        QTRY_VERIFY(!ops || ops->logouts == 1);
    }

    // ---- Looks ----

    void everySectionInBothLanguagesAndSizes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Two languages, two sizes and two themes make eight rows, tagged like "zh narrow dark".
        for (const char* language : {"en", "zh"}) {
            for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
                for (const bool dark : {false, true}) {
                    const QByteArray tag = QByteArray(language) + (size.width() > 500 ? " wide" : " narrow")
                        + (dark ? " dark" : " light");
                    QTest::newRow(tag.constData()) << QString::fromLatin1(language) << size << dark;
                }
            }
        }
    }
    void everySectionInBothLanguagesAndSizes()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        _ops->signedIn = FakeSettingsOperations::user(QStringLiteral("alice"), QStringLiteral("13800138000"), true);
        _ops->records = recordsOf(4, 2);
        // The auto-lock tile is among the pickers opened below, and it is shown only while the
        // lock is on.
        TaskWaiter::wait(SecurityService::instance().setBiometricEnabled(true));
        open(language, {}, size);
        // Set in both cases, so the light rows do not depend on the palette the machine starts
        // with.
        _screen->host()->setPalette(dark ? AppColors::darkPalette() : AppColors::lightPalette());
        // Goes into the name of each look, so that the rows do not overwrite or get mixed up with
        // one another: "en_wide_dark" for the first size in the dark theme.
        const QString tag = language + (size.width() > 500 ? QStringLiteral("_wide") : QStringLiteral("_narrow"))
            + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
        auto* list = find<CenteredListView>(QStringLiteral("settings_list"));
        for (const char* section : {"settings_account_card", "settings_security_card", "settings_appearance_card",
                                    "settings_data_card", "settings_services_card", "settings_footer"}) {
            // The list is longer than the window, so each section is brought into view before it
            // is looked at.
            list->ensureWidgetVisible(find(QString::fromLatin1(section)), 0, 0);
            _screen->checkLooks(QStringLiteral("settings_") + tag + QLatin1Char('_') + QLatin1String(section), 5);
        }
        // The archived count is a small pill around its digits, not a bar as tall as the tile.
        auto* badge = find<QWidget>(QStringLiteral("settings_archived_badge"));
        // Two of the records are archived, so the badge has a number to show; hidden, its size
        // would say nothing.
        QVERIFY(badge->isVisible());
        // The height may exceed one line of its font by 8 pixels at most, and the pill may not be
        // taller than it is wide.
        QVERIFY2(badge->height() <= badge->fontMetrics().height() + 8 && badge->height() <= badge->width(),
                 qPrintable(QStringLiteral("%1x%2").arg(badge->width()).arg(badge->height())));
        for (const char* picker : {"settings_theme_tile", "settings_language_tile", "settings_orientation_tile",
                                   "settings_auto_lock_tile", "settings_passkey_provider_tile"}) {
            list->ensureWidgetVisible(find(QString::fromLatin1(picker)));
            tile(QString::fromLatin1(picker))->click();
            QTRY_VERIFY(_screen->host()->hasLayers());
            // Every choice is shown whole without scrolling.
            settleLayouts(_screen->host());
            // The pickers have different names, so they are found by type. One closed in an
            // earlier round can still be among the children.
            for (auto* dialog : _screen->host()->findChildren<ChoiceDialog*>()) {
                if (!dialog->isVisible())
                    continue; // a closed picker on its way out
                for (auto* row : dialog->findChildren<ChoiceListRow*>())
                    QVERIFY2(shownPartFault(row).isEmpty(), qPrintable(tag + QLatin1Char(' ') + shownPartFault(row)));
            }
            _screen->checkLooks(QStringLiteral("settings_") + tag + QLatin1Char('_') + QLatin1String(picker), 3);
            _screen->host()->closeAll();
            // The next round waits for a layer to appear; one left from this round would satisfy
            // that wait too early.
            QTRY_VERIFY(!_screen->host()->hasLayers());
        }
    }

    // Every dialog of the app-lock and backup flows, over the page, in both languages and sizes.
    void everyFlowDialogInBothLanguagesAndSizes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Two languages and two sizes make four rows; the theme is not varied here.
        for (const char* language : {"en", "zh"})
            for (const QSize size : {QSize(960, 680), QSize(440, 760)})
                QTest::newRow((QByteArray(language) + (size.width() > 500 ? " wide" : " narrow")).constData())
                    << QString::fromLatin1(language) << size;
    }
    void everyFlowDialogInBothLanguagesAndSizes()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        auto host = FakeDeviceHost::install();
        QTemporaryDir dir;
        const QString tag = QStringLiteral("settings_flow_") + language
            + (size.width() > 500 ? QStringLiteral("_wide_") : QStringLiteral("_narrow_"));
        // Opens a dialog from its tile, waits for it by object name and looks at it. It does not
        // close it, because several flows go on from there to a second dialog.
        const auto look = [this, &tag](const QString& shown, const char* opener, const QString& name) {
            tile(QString::fromLatin1(opener))->click();
            QTRY_VERIFY2(find(shown), qPrintable(shown));
            _screen->checkLooks(tag + name, 2);
        };
        // Ends whatever flow is open and waits for the bare page, so the next tile is not clicked
        // under a leftover dialog.
        const auto close = [this] {
            _screen->host()->closeAll();
            QTRY_VERIFY(!_screen->host()->hasLayers());
        };

        // The app lock on: turning it off asks.
        TaskWaiter::wait(SecurityService::instance().setBiometricEnabled(true));
        _ops->records = recordsOf(4, 2);
        open(language, {}, size);
        // The lock is on, so this click asks for a confirmation instead of switching off directly.
        find<ToggleSwitch>(QStringLiteral("settings_biometric_switch"))->click();
        QTRY_VERIFY(find(QStringLiteral("disable_bio_lock_dialog")));
        _screen->checkLooks(tag + QStringLiteral("disable_bio_lock"), 2);
        close();

        look(QStringLiteral("export_format_sheet"), "settings_export_tile", QStringLiteral("export_format"));
        // A CSV export does not start right after the choice: a warning comes first.
        find<ListTile>(QStringLiteral("export_format_csv"))->click();
        QTRY_VERIFY(find(QStringLiteral("csv_export_warning")));
        _screen->checkLooks(tag + QStringLiteral("csv_export_warning"), 2);
        close();
        // Closing the layers ended the flow with the warning, so the sheet is opened afresh for
        // the other format. The look gets a name of its own to keep the first one.
        look(QStringLiteral("export_format_sheet"), "settings_export_tile", QStringLiteral("export_format_again"));
        find<ListTile>(QStringLiteral("export_format_encrypted"))->click();
        QTRY_VERIFY(find(QStringLiteral("export_password_dialog")));
        _screen->checkLooks(tag + QStringLiteral("export_password"), 2);
        close();

        // The fake file dialog returns this path as the user's pick. The environment variable has
        // to name the source directory, or the backup fixture is not found.
        _ops->dialogs.pickAnswer =
            qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/backup/v3_password.txt");
        look(QStringLiteral("import_password_dialog"), "settings_import_tile", QStringLiteral("import_password"));
        find<SecretLineEdit>(QStringLiteral("import_password_field"))->setText(QStringLiteral("not-the-password"));
        find<AppButton>(QStringLiteral("import_confirm"))->click();
        // A wrong password leaves the dialog open with a message in it. The check of the password
        // takes time, so the message is waited for.
        QTRY_VERIFY(!find<InlineMessage>(QStringLiteral("import_password_error"))->text().isEmpty());
        _screen->checkLooks(tag + QStringLiteral("import_password_wrong"), 2);
        close();

        // A real export makes the file for the next import: this is where it is to be saved, and
        // the path that comes back becomes the next pick.
        _ops->dialogs.saveAnswer = dir.filePath(QStringLiteral("device.txt"));
        _ops->dialogs.pickAnswer =
            *TaskWaiter::wait(_ops->backupService.exportBackup(std::nullopt, recordsOf(2, 1), std::nullopt, true));
        // The file just exported leads to a dialog of its own instead of the password dialog that
        // the fixture opened.
        look(QStringLiteral("device_bound_import_dialog"), "settings_import_tile",
             QStringLiteral("device_bound_import"));
        close();

        // The app lock off on a device without the hardware, then without an enrolled finger.
        for (const bool supported : {false, true}) {
            // Repeats what init() does, because the storage still holds the lock switched on
            // above. With it left on, the click below would ask to turn it off.
            _screen.reset();
            TestAppStorage::useFreshMemory();
            FakeLocalAuth::uninstall();
            _auth = FakeLocalAuth::install();
            _auth->leavesForeground = false;
            // The two rounds differ in this flag. No finger is enrolled in either, so the second
            // round gets past the hardware check and stops at the enrolment.
            _auth->supported = supported;
            _auth->queryable = true;
            _ops = new FakeSettingsOperations;
            // Windows, as in the test that turns the lock on; it has to be set before the page
            // opens.
            PlatformUtils::setOperatingSystemForTesting(QStringLiteral("windows"));
            open(language, {}, size);
            const QString dialog = supported ? QStringLiteral("biometric_not_enrolled_dialog")
                                             : QStringLiteral("biometric_not_supported_dialog");
            // Turning the lock on cannot go ahead on either device: the click leads to the dialog
            // that gives the reason.
            find<ToggleSwitch>(QStringLiteral("settings_biometric_switch"))->click();
            QTRY_VERIFY(find(dialog));
            _screen->checkLooks(tag + dialog, 2);
            close();
        }
    }
};

QTEST_MAIN(SettingsScreenTest)
#include "settings_screen_test.moc"
