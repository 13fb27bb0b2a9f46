/*
 * Opens the app's pages in a test window, sends them key events and checks where the keyboard
 * focus lands and what the keys do. The table in pages() maps a name to a builder, and open()
 * builds the named page in an AppNavigator inside the window of a ScreenTestFixture. Each test
 * makes its own fixture, so no window is shared between rows. The fake sign-in, the in-memory
 * storage, the platform override and the application palette are shared by the whole run:
 * initTestCase sets them up and cleanupTestCase puts back the palette and the platform and removes
 * the fake.
 */
#include "core/services/account/captcha_service.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/account/login_screen.h"
#include "features/account/register_screen.h"
#include "features/account/reset_password_screen.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "features/archive/archived_records_operations.h"
#include "features/archive/archived_records_screen.h"
#include "features/consent/privacy_agreement_dialog.h"
#include "features/records/record_operations.h"
#include "features/settings/settings_screen.h"
#include "support/event_loop_drain.h"
#include "support/fake_ai_auth_operations.h"
#include "support/fake_local_auth.h"
#include "support/fake_settings_operations.h"
#include "support/fake_sign_in_operations.h"
#include "support/fake_timer_queue.h"
#include "support/focus_walk.h"
#include "support/screen_test_fixture.h"
#include "support/test_app_storage.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/question_dialog.h"
#include "widgets/secret_line_edit.h"
#include "widgets/toast_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Serves as both interfaces at once, so recordOperations() can answer the object itself. The
// changing operations finish at once and leave `records` as it is, so a restored record stays in
// the list and the page under test does not change beneath the focus.
class IdleArchive : public ArchivedRecordsOperations, public RecordOperations
{
public:
    RecordOperations& recordOperations() override { return *this; }
    QList<TotpRecord> records;
    QList<TotpRecord> archivedRecords() const override { return records; }
    QCoro::Task<void> saveRecord(TotpRecord) override { co_return; }
    QCoro::Task<void> deleteRecord(qint64) override { co_return; }
    QCoro::Task<void> archiveRecord(qint64) override { co_return; }
    QCoro::Task<void> unarchiveRecord(qint64) override { co_return; }
    QCoro::Task<void> toggleFavoriteRecord(qint64) override { co_return; }
    QCoro::Task<bool> copySensitive(QString) override { co_return false; }
    std::optional<QString> errorMessage() const override { return std::nullopt; }
};

} // namespace

// Every full page of the app: Return and Enter press the focused control, and in both themes
// Tab from the first stop round to it again stops only on controls that show, are enabled and
// draw a focus mark.
class PageFocusWalkTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeLocalAuth> _auth;
    // The palette from before the first test. walk() derives both themes from it and puts it back
    // after each row, so a dark row does not colour the rows after it.
    QPalette _appPalette;
    // Filled by the toast test and not emptied during the run, so a dialog that is never answered
    // keeps its coroutine until the test object goes.
    std::vector<QCoro::Task<void>> _open;

    // Keeps an opened dialog's task alive until the test ends.
    template <typename T>
    static QCoro::Task<void> keepOpen(QCoro::Task<T> task)
    {
        // The task is a by-value parameter, so it lives in this coroutine's frame for as long as
        // the wait lasts. The answer is dropped, which lets tasks of different result types share
        // the one vector `_open`.
        co_await std::move(task);
    }

    // Builds the page into `navigator` (pushed over a first page when it has a back arrow).
    using Builder = std::function<void(AppNavigator*)>;

    // A fake the navigator owns (a page takes an operations object without a parent as its own).
    template <typename T>
    static T* fake(AppNavigator* navigator)
    {
        // T needs a default constructor and a setParent(). With the navigator as parent the fake
        // is deleted along with it, so the builders never delete one themselves.
        auto* created = new T;
        created->setParent(navigator);
        return created;
    }

    // The names are keys: open() compares them exactly, and the data functions repeat them as
    // text. walk_data() reads the whole list, so a page added here is walked in both themes with
    // no further change. Sign-in is listed twice, once as the first page and once pushed, because
    // the test of its back arrow needs a page below.
    QList<QPair<QString, Builder>> pages()
    {
        QList<QPair<QString, Builder>> list;
        // Only stores the builder; nothing is built until open() calls it with a navigator. The
        // name is read as Latin-1.
        const auto add = [&list](const char* name, Builder build) { list.append({QString::fromLatin1(name), build}); };
        // The empty root makes the depth 2 once the page is pushed. escapeLeavesPushedPages counts
        // on that depth, and on the root having no layout, since it installs one there.
        const auto pushed = [](AppNavigator* n, QWidget* page) {
            n->setRoot(new QWidget);
            n->push(page);
        };
        add("consent", [](AppNavigator* n) {
            // The agree callback does nothing, so pressing the button counts as a click without
            // leading anywhere. The scroll body gives the panel its maximum width and margins of
            // 16 at the sides and 24 above and below.
            auto* panel = new PrivacyAgreementDialog([] {});
            n->setRoot(new CenteredScrollBody(PrivacyAgreementDialog::maxWidth, QMargins(16, 24, 16, 24), panel));
        });
        add("sign-in", [](AppNavigator* n) {
            n->setRoot(new LoginScreen(fake<FakeSignInOperations>(n), CaptchaService::instance()));
        });
        add("sign-in (pushed)", [pushed](AppNavigator* n) {
            pushed(n, new LoginScreen(fake<FakeSignInOperations>(n), CaptchaService::instance()));
        });
        add("register", [pushed](AppNavigator* n) {
            pushed(n, new RegisterScreen(fake<FakeSignInOperations>(n), CaptchaService::instance()));
        });
        add("reset password", [pushed](AppNavigator* n) {
            pushed(n, new ResetPasswordScreen(fake<FakeSignInOperations>(n), CaptchaService::instance(), {}, {}));
        });
        add("settings", [pushed](AppNavigator* n) {
            pushed(n, new SettingsScreen(fake<FakeSettingsOperations>(n), TestDeviceServices().services()));
        });
        add("archived records", [pushed](AppNavigator* n) {
            // One record is enough to give the page a row with a restore button,
            // "btn_unarchive_record", which the Enter test and the toast test look up. It is set
            // before the screen is built, so the screen finds it from the start.
            auto* archive = fake<IdleArchive>(n);
            archive->records = {TestRecordBuilder(7, QStringLiteral("old@example.com"))
                                    .issuer(QStringLiteral("GitHub"))
                                    .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
                                    .archived()};
            pushed(n, new ArchivedRecordsScreen(archive));
        });
        add("AI agents", [pushed](AppNavigator* n) {
            pushed(n,
                   new AiAgentsScreen(fake<FakeAiAuthOperations>(n), TestDeviceServices().services(), {}, false, {}));
        });
        return list;
    }

private slots:
    // Runs once before all tests. A fake left installed is removed before the new one goes in, and
    // the platform is pinned to "linux" so that code asking PlatformUtils gets the same answer on
    // whatever host runs the tests. The palette is read here, before walk() changes it.
    void initTestCase()
    {
        TestAppStorage::useFreshMemory();
        FakeLocalAuth::uninstall();
        _auth = FakeLocalAuth::install();
        _auth->leavesForeground = false;
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
        _appPalette = QApplication::palette();
    }
    void cleanupTestCase()
    {
        // Undoes the process-wide settings; passing nullopt ends the platform override.
        QApplication::setPalette(_appPalette);
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        FakeLocalAuth::uninstall();
    }

    // Opens the page of that name in `screen`, active, and answers its navigator.
    AppNavigator* open(ScreenTestFixture& screen, const QString& page)
    {
        // Qt Test does not run this slot as a test, because it takes arguments. The navigator
        // becomes the content of the host, which has to be the active window:
        // QApplication::focusWidget() is null as long as no window of the application is active.
        auto* navigator = new AppNavigator;
        screen.host()->setContent(navigator);
        screen.host()->activateWindow();
        // Warns instead of using QVERIFY, whose bare `return` does not compile in a function that
        // returns a value. The focus checks of the calling test then report the failure.
        if (!QTest::qWaitForWindowActive(screen.host()))
            qWarning("the window did not become active");
        // The list is made anew for each call and only the matching builder runs. A name that is
        // not in the list builds nothing and leaves the navigator empty, so the names in the data
        // rows must match exactly.
        for (const auto& [name, build] : pages()) {
            if (name == page)
                build(navigator);
        }
        // Several rounds, because handling one event can post another: showing the page, laying it
        // out and placing its first focus may each need a round of their own.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return navigator;
    }

    // `control` is an object name, looked up in the window. With `keypad` set the row sends Enter
    // from the number block, otherwise Return; Qt treats them as two different keys, so a control
    // that handles one may still miss the other.
    void enterPressesTheFocusedControl_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("keypad");
        QTest::newRow("consent: agree") << "consent" << "btn_agree_privacy" << false;
        QTest::newRow("consent: agree, keypad") << "consent" << "btn_agree_privacy" << true;
        QTest::newRow("consent: a document link") << "consent" << "link_privacy_policy" << false;
        QTest::newRow("sign-in: submit") << "sign-in" << "btn_login_submit" << false;
        QTest::newRow("sign-in: offline link") << "sign-in" << "btn_continue_offline" << false;
        QTest::newRow("sign-in: offline link, keypad") << "sign-in" << "btn_continue_offline" << true;
        // Uses the pushed variant, since the arrow leads back to a page below.
        QTest::newRow("sign-in: back arrow") << "sign-in (pushed)" << "login_back_button" << false;
        QTest::newRow("register: send code") << "register" << "btn_register_get_code" << false;
        QTest::newRow("register: sign-in link") << "register" << "btn_register_sign_in_link" << true;
        QTest::newRow("reset: submit") << "reset password" << "btn_reset_submit" << false;
        QTest::newRow("settings: back arrow") << "settings" << "btn_appbar_back" << false;
        QTest::newRow("settings: tile") << "settings" << "settings_theme_tile" << false;
        QTest::newRow("settings: switch") << "settings" << "clipboard_auto_clear_switch" << false;
        QTest::newRow("settings: switch, keypad") << "settings" << "clipboard_auto_clear_switch" << true;
        QTest::newRow("settings: archived card") << "settings" << "btn_settings_archived_vault" << false;
        QTest::newRow("archived records: restore") << "archived records" << "btn_unarchive_record" << false;
        QTest::newRow("AI agents: start") << "AI agents" << "btn_start_ai_auth_service" << true;
    }
    void enterPressesTheFocusedControl()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(bool, keypad);
        ScreenTestFixture screen(QSize(960, 680));
        open(screen, page);
        auto* button = screen.findByName<QAbstractButton>(control);
        QVERIFY(button);
        // A hidden or disabled button could not take the focus, and the key would then prove
        // nothing about it.
        QVERIFY(button->isVisible() && button->isEnabled());
        button->setFocus(Qt::TabFocusReason);
        // The spy has to exist before the key is sent, since it counts only signals emitted from
        // then on.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, keypad ? Qt::Key_Enter : Qt::Key_Return, keypad ? Qt::KeypadModifier : Qt::NoModifier);
        // Exactly one click: 0 would mean that the key was lost, 2 that both the button and
        // something around it acted on the same press.
        QCOMPARE(clicked.size(), 1);
        // The click may have opened a layer over the page, so the layers are closed before the
        // fixture goes out of scope.
        screen.host()->closeAll();
    }

    // A pushed page starts with the focus on its first control (the page it asked for, where
    // it puts it itself), never on the page as a whole.
    void aPushedPageStartsOnItsFirstControl_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        // The two pages with an app bar start on its back arrow, while sign-in has a back arrow
        // too but starts in the account field.
        QTest::newRow("settings") << "settings" << "btn_appbar_back";
        QTest::newRow("archived records") << "archived records" << "btn_appbar_back";
        QTest::newRow("sign-in") << "sign-in (pushed)" << "input_login_account";
    }
    void aPushedPageStartsOnItsFirstControl()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        ScreenTestFixture screen(QSize(960, 680));
        AppNavigator* navigator = open(screen, page);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // Two conditions: the focus is not the page widget itself, and it lies somewhere inside
        // the page on top, not on the page below. On failure the message describes the widget that
        // had it.
        QVERIFY2(focus != navigator->top() && navigator->top()->isAncestorOf(focus), qPrintable(FocusWalk::describe(focus)));
        QCOMPARE(focus->objectName(), control);
        screen.host()->closeAll();
    }

    // The password eye is a stop right after its field; Enter and Space show and hide the
    // password.
    void theEyeIsAStopAfterThePassword_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("sign-in") << "sign-in" << "input_login_password";
        QTest::newRow("register") << "register" << "input_register_password";
    }
    void theEyeIsAStopAfterThePassword()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        ScreenTestFixture screen(QSize(960, 680));
        open(screen, page);
        // Looked up as SecretLineEdit, not as QLineEdit, because the test needs isRevealed().
        auto* edit = screen.findByName<SecretLineEdit>(field);
        QVERIFY(edit);
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_Tab);
        QWidget* eye = QApplication::focusWidget();
        QVERIFY(eye);
        // The eye is named after its field, for instance "input_login_password_eye_button".
        QCOMPARE(eye->objectName(), field + QStringLiteral("_eye_button"));
        QVERIFY2(FocusWalk::stopFaults(eye).isEmpty(), qPrintable(FocusWalk::stopFaults(eye).join('\n')));
        // Return reveals and Space hides again, so each key is seen to toggle from the state the
        // other left. The focus has to stay on the eye through both, or a second press would go
        // elsewhere.
        QTest::keyClick(eye, Qt::Key_Return);
        QVERIFY(edit->isRevealed());
        QTest::keyClick(eye, Qt::Key_Space);
        QVERIFY(!edit->isRevealed());
        QCOMPARE(QApplication::focusWidget(), eye);
        screen.host()->closeAll();
    }

    // "Get Code" pressed by the keyboard counts down with the focus in the code field, not on
    // the control after it.
    void getCodeLeavesTheFocusInTheCodeField_data()
    {
        // The prefix builds all three names: "login" gives "input_login_phone",
        // "btn_login_get_code" and "input_login_sms_code".
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("sign-in") << "sign-in" << "login";
        QTest::newRow("register") << "register" << "register";
    }
    void getCodeLeavesTheFocusInTheCodeField()
    {
        QFETCH(QString, page);
        QFETCH(QString, prefix);
        ScreenTestFixture screen(QSize(960, 680));
        open(screen, page);
        // Where the page has this tab, it is selected first so that the phone form shows. A page
        // without the tab skips the step.
        if (auto* smsTab = screen.findByName<QAbstractButton>(QStringLiteral("tab_sms_login")))
            smsTab->click();
        auto* phone = screen.findByName<QLineEdit>(QStringLiteral("input_%1_phone").arg(prefix));
        auto* send = screen.findByName<QAbstractButton>(QStringLiteral("btn_%1_get_code").arg(prefix));
        QVERIFY(phone && send);
        phone->setText(QStringLiteral("13800138000"));
        // Puts the focus on the button itself, as tabbing to it would. When the button is then
        // disabled it can no longer hold the focus, and by default Qt would pass it on to the next
        // control in the chain.
        send->setFocus(Qt::TabFocusReason);
        QTest::keyClick(send, Qt::Key_Return);
        // Being disabled is not enough to wait for: the button can be disabled while it still
        // shows "…". The focus is read only once another text has replaced that.
        QTRY_VERIFY(!send->isEnabled() && send->text() != QStringLiteral("…"));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), QStringLiteral("input_%1_sms_code").arg(prefix));
        screen.host()->closeAll();
    }

    // Makes two rows for each entry of pages(), so eight pages give 16 rows, named like "settings,
    // dark". The builders are not run here; only the names are used.
    void walk_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("dark");
        for (const auto& entry : pages()) {
            for (const bool dark : {false, true}) {
                const QString row = entry.first + (dark ? QStringLiteral(", dark") : QStringLiteral(", light"));
                QTest::newRow(qPrintable(row)) << entry.first << dark;
            }
        }
    }
    void walk()
    {
        QFETCH(QString, page);
        QFETCH(bool, dark);
        // Pages take the application's palette, as the root view gives it.
        QApplication::setPalette(AppColors::themePalette(dark, _appPalette));
        // Declared outside the block so that it outlives the window. The inner scope destroys the
        // page before the palette goes back, and the check that can leave the function comes last,
        // so a failing row still restores the palette.
        QStringList faults;
        {
            ScreenTestFixture screen(QSize(960, 680));
            AppNavigator* navigator = open(screen, page);
            // The walk covers the page on top only, not the empty page below it.
            FocusWalk walk(navigator->top());
            faults = walk.run();
            // With this variable set, to whatever value, the test prints the stops in the order
            // the walk met them, which helps to place a reported fault.
            if (qEnvironmentVariableIsSet("QD_TAB_WALK_DEBUG")) {
                QStringList names;
                for (QWidget* w : walk.stops())
                    names << FocusWalk::describe(w);
                qInfo().noquote() << names.join(QStringLiteral(" | "));
            }
        }
        QApplication::setPalette(_appPalette);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Escape leaves every pushed page, as its back arrow does, and the focus goes back to the
    // control that opened it.
    void escapeLeavesPushedPages_data()
    {
        QTest::addColumn<QString>("page");
        // These names are keys of pages() and have to be pushed pages; one set as root would fail
        // the depth check that follows.
        for (const char* page : {"archived records", "settings", "AI agents"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void escapeLeavesPushedPages()
    {
        QFETCH(QString, page);
        ScreenTestFixture screen(QSize(960, 680));
        AppNavigator* navigator = open(screen, page);
        // The empty root and the page over it.
        QCOMPARE(navigator->depth(), 2);
        QWidget* pushed = navigator->top();
        // The page below gets an opener that had the focus; the page is pushed again over it.
        auto* opener = new AppButton(AppButton::Variant::Outlined, QStringLiteral("Open"));
        opener->setObjectName(QStringLiteral("opener"));
        auto* below = navigator->root();
        // The root from pages() is a bare widget, so it can take a layout here.
        auto* column = new QVBoxLayout(below);
        column->addWidget(opener);
        navigator->pop();
        QCoreApplication::processEvents();
        // The opener needs the focus before the push, because that is the control the navigator
        // must remember and give the focus back to.
        opener->setFocus(Qt::TabFocusReason);
        navigator->push(pushed);
        // Lets the page settle its own first focus before the key is sent to whichever widget
        // holds it.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && (focus == pushed || pushed->isAncestorOf(focus)));
        QTest::keyClick(focus, Qt::Key_Escape);
        // No event round lies between the key and these checks: the page has to be gone and the
        // focus back on the opener by the time the key has been handled.
        QCOMPARE(navigator->depth(), 1);
        QCOMPARE(QApplication::focusWidget(), opener);
    }

    // A toast's action is the next Tab stop after the control that had the focus when it
    // showed, over a page and over a dialog: the toast stays while its action has the focus,
    // Tab goes on past that control, Shift+Tab back to it, Return runs the action and Escape
    // closes the toast, each giving the focus back.
    void toastActionInTheTabChain_data()
    {
        QTest::addColumn<bool>("overDialog");
        QTest::newRow("over a page") << false;
        QTest::newRow("over a dialog") << true;
    }
    // Finds out first where Tab goes without a toast, then shows one and expects the chain
    // `before`, action, `after` in both directions. The toast is closed once by its action and
    // once by Escape, and a third one is shown under a layer that stands in for the app lock.
    void toastActionInTheTabChain()
    {
        QFETCH(bool, overDialog);
        ScreenTestFixture screen(QSize(440, 760));
        AppNavigator* navigator = open(screen, QStringLiteral("archived records"));
        QWidget* before = screen.findByName<QWidget>(QStringLiteral("btn_unarchive_record"));
        if (overDialog) {
            Question asked;
            asked.title = Question::fixed(QStringLiteral("Archive?"));
            asked.message = Question::fixed(QStringLiteral("The record leaves the list."));
            asked.answers = {{Question::fixed(QStringLiteral("Cancel")), QStringLiteral("q_cancel"),
                              AppButton::Variant::Outlined, false},
                             {Question::fixed(QStringLiteral("Archive")), QStringLiteral("q_archive"),
                              AppButton::Variant::Primary, true}};
            // The question is never answered; the task is only kept so that the dialog stays open.
            // The event round lets it appear before its Cancel button is looked up, which takes
            // over the part of `before`.
            _open.push_back(keepOpen(QuestionDialog::ask(navigator, asked)));
            QCoreApplication::processEvents();
            before = screen.findByName<QWidget>(QStringLiteral("q_cancel"));
        }
        QVERIFY(before);
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        // Without a toast, this is the control that Tab reaches. It has to differ from `before`,
        // otherwise "goes on past that control" could not be told from "comes back to it".
        QWidget* after = QApplication::focusWidget();
        QVERIFY(after && after != before);
        before->setFocus(Qt::TabFocusReason);

        // The toast gets its timers from this queue, so its time passes only through advance() and
        // a slow machine cannot make it vanish in the middle of the test.
        FakeTimerQueue timers;
        int undone = 0;
        // Used for all three toasts. The action counts into a local variable by reference, so no
        // toast may run it after this function has ended.
        const auto showToast = [&] {
            AppToast::showSuccess(before, QStringLiteral("Archived"),
                                  {.actionLabel = QStringLiteral("Undo"),
                                   .onAction = [&undone] { ++undone; },
                                   .timers = timers.factory()});
        };
        showToast();
        // A closed toast may be deleted at any point after that. The QPointer turns null then,
        // which is why the later checks accept either a null or a hidden toast.
        QPointer<ToastWidget> toast = AppToast::current();
        QVERIFY(toast);
        auto* action = toast->findChild<QWidget*>(QStringLiteral("app_toast_action"));
        QVERIFY(action);
        // Sent to the current focus widget, not to `before`: showing the toast must not have moved
        // the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), action);
        // The look of the action is checked only once the toast is fully opaque, since a
        // half-faded focus mark would not be a fair sample.
        QTRY_COMPARE(toast->opacity(), 1.0);
        QVERIFY2(FocusWalk::stopFaults(action).isEmpty(), qPrintable(FocusWalk::stopFaults(action).join(u'\n')));
        // It stays while it has the focus.
        timers.advance(std::chrono::seconds(30));
        // Runs what the 30 seconds of timers may have queued, so that a close merely posted by a
        // timer would be seen by the next check.
        EventLoopDrain::run();
        QVERIFY(toast && toast->isVisible());
        // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so both are sent.
        QTest::keyClick(action, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), before);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), action);
        QTest::keyClick(action, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), action);
        QTest::keyClick(action, Qt::Key_Return);
        QCOMPARE(undone, 1);
        QVERIFY(!toast || !toast->isVisible());
        QCOMPARE(QApplication::focusWidget(), before);

        // The second toast goes by Escape. The count stays at 1, because closing is not the same
        // as running the action.
        showToast();
        toast = AppToast::current();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), toast->findChild<QWidget*>(QStringLiteral("app_toast_action")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!toast || !toast->isVisible());
        QCOMPARE(QApplication::focusWidget(), before);
        QCOMPARE(undone, 1);
        // Escape took the toast alone; the dialog below did not take the same key and is still
        // open.
        if (overDialog)
            QVERIFY(screen.host()->topLayer());

        // Under the app lock nothing is reached, a toast's action neither.
        auto* unlock = new AppButton(AppButton::Variant::Primary, QStringLiteral("Unlock"));
        // A plain layer with these options plays the part of the lock: it lies above everything
        // else and Escape does not close it.
        OverlayLayerOptions lock;
        lock.level = OverlayLevel::AboveAll;
        lock.escapeDismissible = false;
        OverlayLayer* locked = screen.host()->push(unlock, lock);
        showToast();
        toast = AppToast::current();
        // The layer holds a single button, so three presses are enough to go round it and to show
        // that the toast's action is not slipped in. The focus may rest on the layer itself or on
        // something within it.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() == locked || locked->isAncestorOf(QApplication::focusWidget()));
        }
        AppToast::hide();
        screen.host()->closeAll();
    }

    // A toast keeps clear of the control that has the focus, so its ring stays in sight.
    void toastKeepsClearOfTheFocus()
    {
        // Builds a page of its own instead of one from pages(), because the button has to lie
        // exactly where a toast appears.
        ScreenTestFixture screen(QSize(440, 760));
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        // The stretch pushes the button down and the spacing leaves 56 pixels below it, which puts
        // it in the toast's usual place.
        column->addStretch(1);
        auto* low = new AppButton(AppButton::Variant::Outlined, QStringLiteral("Low"));
        column->addWidget(low);
        column->addSpacing(56);
        screen.host()->setContent(page);
        screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.host()));
        FakeTimerQueue timers;
        AppToast::showInfo(page, QStringLiteral("Signed out"), {.timers = timers.factory()});
        ToastWidget* toast = AppToast::current();
        QVERIFY(toast);
        QTRY_COMPARE(toast->opacity(), 1.0);
        // A function, not a stored rectangle, because the toast moves during the test. The pill is
        // given in the toast's own coordinates, so the toast's position is added to compare it
        // with the button, which is mapped to the host.
        const auto pill = [toast] { return toast->pillRect().translated(toast->pos()); };
        const QRect button(low->mapTo(screen.host(), QPoint(0, 0)), low->size());
        // Without this first overlap the later check would pass even if the toast never moved.
        QVERIFY(pill().intersects(button)); // where a toast sits, without a focus to keep clear of
        low->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QVERIFY(!pill().intersects(button));
        // Not overlapping the button is not the whole point: the focus mark around it has to be in
        // sight as well.
        QVERIFY2(FocusWalk::stopFaults(low).isEmpty(), qPrintable(FocusWalk::stopFaults(low).join(u'\n')));
        AppToast::hide();
    }
};

QTEST_MAIN(PageFocusWalkTest)
#include "page_focus_walk_test.moc"
