/*
 * Tests the sign-in page alone, with FakeSignInOperations in the session's place. A Page object
 * puts the sign-in page on a navigator, either as its root or over a blank home page. A test then
 * sets the fake's fields, acts through widgets found by object name, and reads back the fake's
 * call log, the widgets or the navigator's depth. State changed behind the page's back is
 * announced by emitting changed(), and outcomes of a submit are awaited with QTRY macros. Toasts
 * are reached through static calls and outlive a Page, so they are hidden after each test.
 */
#include "core/localization/app_localizations.h"
#include "core/services/account/captcha_service.h"
#include "features/account/login_screen.h"
#include "features/account/register_screen.h"
#include "features/account/reset_password_screen.h"
#include "support/event_loop_drain.h"
#include "support/fake_sign_in_operations.h"
#include "support/looks_rows.h"
#include "support/screen_test_fixture.h"
#include "support/shown_part.h"
#include "support/task_waiter.h"
#include "widgets/app_button.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/form_field_box.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

// The sign-in page over fake operations: its two forms, the links, the banner, the pages it
// opens and the switch-account question.
class LoginScreenTest : public QObject
{
    Q_OBJECT

    struct Page
    {
        // The fake outlives the pages (a page that closes would take it along).
        std::unique_ptr<FakeSignInOperations> keep = std::make_unique<FakeSignInOperations>();
        ScreenTestFixture screen;
        // Reads keep, so it must stay declared after it: members are initialised in the order of
        // declaration.
        FakeSignInOperations* operations = keep.get();
        AppNavigator* navigator = new AppNavigator;
        // Turns null by itself when the page is deleted, which lets a test check that the page is
        // still there or delete it directly.
        QPointer<LoginScreen> login;

        // pushed: over a home page, as the offline banner opens it; else the first page.
        explicit Page(bool pushed, QString language = QStringLiteral("en"), QSize size = QSize(960, 680),
                      QString remembered = {})
            : screen(size, language)
        {
            screen.host()->setContent(navigator);
            // Set before the page is constructed, so that the page can already use it when it
            // first fills its fields.
            operations->remembered = remembered;
            login = new LoginScreen(operations, CaptchaService::instance());
            // Undoes any parent the page has set, leaving the unique_ptr as the only owner; with
            // both, the fake would be deleted twice.
            operations->setParent(nullptr);
            if (pushed) {
                navigator->setRoot(new QWidget);
                navigator->push(login);
            } else {
                navigator->setRoot(login);
            }
            // Handles the events queued by showing the page, so tests start from a page that is
            // already on screen.
            QCoreApplication::processEvents();
        }
        template <typename T = QWidget>
        T* find(const char* name) const
        {
            return screen.findByName<T>(QString::fromLatin1(name));
        }
        QLineEdit* field(const char* name) const { return find<QLineEdit>(name); }
        void click(const char* name) const
        {
            auto* button = find<QAbstractButton>(name);
            // Reports a missing button by its name instead of crashing on a null pointer. The
            // macro returns from click() only, so the calling test goes on to its next line.
            QVERIFY2(button, name);
            button->click();
        }
        QString fieldError(QLineEdit* edit) const
        {
            // Climbs from the field through its parents to the nearest FormFieldBox, which holds
            // the error text. The result is empty both when that box has no error and when there
            // is no such box.
            for (QWidget* w = edit; w; w = w->parentWidget()) {
                if (auto* box = qobject_cast<FormFieldBox*>(w))
                    return box->error().value_or(QString());
            }
            return QString();
        }
    };

private slots:
    // Qt Test calls this slot after every test function and data row, so a toast from one cannot
    // be read by the next.
    void cleanup() { AppToast::hide(); }

    void firstPageGoesOfflineWithoutBackButton()
    {
        Page page(false);
        QVERIFY(!page.find("login_app_bar")->isVisible());
        auto* offline = page.find<AppButton>("btn_continue_offline");
        QCOMPARE(offline->label(), QStringLiteral("Continue without login (Offline Mode)"));
        QCOMPARE(offline->accessibleName(), offline->label());
        offline->click();
        // The fake logs each operation as a string, so comparing the whole list also proves that
        // nothing else was called.
        QCOMPARE(page.operations->calls, QStringList{QStringLiteral("offline")});
        // The root view swaps the first page itself.
        QVERIFY(page.login);
    }

    // Shown, the page gives its first field the keys: typing goes into it without a Tab first
    // (after the privacy notice the page opened with nothing focused).
    void shownPageFocusesTheAccountField_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::newRow("first page") << false;
        QTest::newRow("pushed") << true;
    }
    void shownPageFocusesTheAccountField()
    {
        QFETCH(bool, pushed);
        Page page(pushed);
        // Qt reports a focus widget only for the active window, so the focus check has to wait for
        // activation.
        page.screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.screen.host()));
        QLineEdit* account = page.field("input_login_account");
        QCOMPARE(QApplication::focusWidget(), account);
        // The keys go to whatever has the focus, not to the account field by name; the text
        // arriving there is what proves the focus.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bob"));
        QCOMPARE(account->text(), QStringLiteral("bob"));
    }

    void pushedPageReturnsToTheOfflineVault()
    {
        Page page(true);
        page.operations->records = 3;
        // Setting a field of the fake tells nobody; this signal is what makes the page look at the
        // count again.
        emit page.operations->changed();
        QVERIFY(page.find("login_app_bar")->isVisible());
        QCOMPARE(page.find<AppButton>("btn_continue_offline")->label(), QStringLiteral("Return to Offline Vault"));
        page.click("btn_continue_offline");
        // Down from 2: a pushed page closes itself, unlike the first page, which stays until the
        // root view replaces it.
        QCOMPARE(page.navigator->depth(), 1);
        QCOMPARE(page.operations->calls, QStringList{QStringLiteral("offline")});
    }

    void passwordSignInSendsWhatWasTypedAndClosesAPushedPage()
    {
        Page page(true);
        // Submitting the untouched form must mark both fields at once and must not reach the
        // operations.
        page.click("btn_login_submit");
        QCOMPARE(page.fieldError(page.field("input_login_account")), QStringLiteral("Enter email or mobile phone"));
        QCOMPARE(page.fieldError(page.field("input_login_password")), QStringLiteral("Enter login password"));
        QVERIFY(page.operations->calls.isEmpty());

        page.field("input_login_account")->setText(QStringLiteral("   "));
        page.field("input_login_password")->setText(QStringLiteral(" pw "));
        page.click("btn_login_submit");
        QVERIFY(page.operations->calls.isEmpty()); // a blank account is no account

        // Only the check for a blank account ignores the spaces. What is sent keeps them, as the
        // logged call shows: account and password both arrive with a space on either side.
        page.field("input_login_account")->setText(QStringLiteral(" user@example.com "));
        // Return in the password field submits the form just as the button does.
        QTest::keyClick(page.field("input_login_password"), Qt::Key_Return);
        QTRY_COMPARE(page.operations->calls,
                     QStringList{QStringLiteral("login| user@example.com | pw ")});
        QTRY_COMPARE(page.navigator->depth(), 1);
    }

    void refusedSignInShowsTheSessionsMessage()
    {
        Page page(true);
        // Makes the fake refuse the sign-in with exactly this text, which the banner has to repeat
        // unchanged.
        page.operations->failSignIn = QStringLiteral("Invalid account or password");
        page.field("input_login_account")->setText(QStringLiteral("alice"));
        page.field("input_login_password")->setText(QStringLiteral("wrong"));
        page.click("btn_login_submit");
        auto* banner = page.find<InlineMessage>("login_error_banner");
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("Invalid account or password"));
        // Home page and sign-in page: a refusal must leave the page open for another try.
        QCOMPARE(page.navigator->depth(), 2);
    }

    // The session keeps the failure of whatever ran last (a deletion whose answer was lost):
    // the page opens without it, and shows a failure once something was tried on it, the same
    // text too.
    void pageOpensCleanAndShowsOnlyWhatFailedOnIt()
    {
        const QString unreachable = QStringLiteral("Unable to connect to the server");
        Page page(false);
        // A failure that is present although nothing was attempted on this page.
        page.operations->error = unreachable;
        emit page.operations->changed();
        auto* banner = page.find<InlineMessage>("login_error_banner");
        QVERIFY(!banner->isVisible());
        // The same text on purpose: a page that only compared the old and new error would see no
        // change and keep the banner hidden.
        page.operations->failSignIn = unreachable;
        page.field("input_login_account")->setText(QStringLiteral("alice"));
        page.field("input_login_password")->setText(QStringLiteral("pw"));
        page.click("btn_login_submit");
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->text(), unreachable);
        // A code asked for on the SMS form is an attempt as well.
        Page sms(false);
        sms.operations->error = unreachable;
        // Makes the request for a code fail, while error above holds the older failure that must
        // stay hidden.
        sms.operations->failSend = unreachable;
        sms.login->setMode(LoginMode::sms);
        banner = sms.find<InlineMessage>("login_error_banner");
        QVERIFY(!banner->isVisible());
        sms.field("input_login_phone")->setText(QStringLiteral("13800000000"));
        sms.click("btn_login_get_code");
        // The fake records the request even though it fails, so this proves that the attempt was
        // made before the banner is expected.
        QTRY_COMPARE(sms.operations->sends.size(), 1);
        QTRY_VERIFY(banner->isVisible());
    }

    void busySessionDisablesSubmitAndSend()
    {
        Page page(false);
        // Set directly, without starting a sign-in, so the test sees how the page reacts to a
        // session busy for whatever reason.
        page.operations->busy = true;
        emit page.operations->changed();
        auto* submit = page.find<AppButton>("btn_login_submit");
        QVERIFY(!submit->isEnabled());
        QCOMPARE(submit->label(), QStringLiteral("Signing in..."));
        // This button belongs to the SMS form, which is not the one on show; it has to be disabled
        // all the same, since switching forms does not end the work.
        QVERIFY(!page.find<AppButton>("btn_login_get_code")->isEnabled());
    }

    // The two ways are one choice, as other one-of-several choices: one Tab stop, at the chosen
    // way, and the arrows switch the way.
    void theWaysAreOneStopChosenByArrows()
    {
        Page page(false);
        page.screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.screen.host()));
        auto* password = page.find<QAbstractButton>("tab_password_login");
        auto* sms = page.find<QAbstractButton>("tab_sms_login");
        QVERIFY(password->isChecked());
        // Only the chosen way accepts Tab focus. The other drops out of the Tab order and is
        // reached with the arrow keys, and the two swap roles when the choice changes.
        QVERIFY(password->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(sms->focusPolicy() & Qt::TabFocus));
        password->setFocus(Qt::TabFocusReason);
        // One arrow key does three things that are checked in turn: it changes the mode, moves the
        // focus to the other way and shows that way's form.
        QTest::keyClick(password, Qt::Key_Right);
        QCOMPARE(page.login->mode(), LoginMode::sms);
        QVERIFY(sms->hasFocus());
        QVERIFY(page.find("sms_form")->isVisible());
        QVERIFY(!(password->focusPolicy() & Qt::TabFocus));
        QTest::keyClick(sms, Qt::Key_Left);
        QCOMPARE(page.login->mode(), LoginMode::password);
        QVERIFY(password->hasFocus());
    }

    // Tab goes round the whole page in both ways of signing in: from the last link back to the
    // back arrow (on a pushed page) and the ways, then through the form shown.
    void tabGoesRoundThePageInBothModes_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<bool>("sms");
        // Object names in the order Tab should visit them, starting at the chosen way; the step
        // from the last name leads back to the first.
        QTest::addColumn<QStringList>("cycle");
        const QStringList password{
            QStringLiteral("tab_password_login"),   QStringLiteral("input_login_account"),
            QStringLiteral("input_login_password"), QStringLiteral("input_login_password_eye_button"),
            QStringLiteral("btn_forgot_password"),  QStringLiteral("btn_login_submit"),
            QStringLiteral("btn_sms_login_link")};
        // Begins with the SMS way because the way not chosen is no Tab stop and must not turn up
        // in the round.
        const QStringList sms{QStringLiteral("tab_sms_login"), QStringLiteral("input_login_phone"),
                              QStringLiteral("input_login_sms_code"), QStringLiteral("btn_login_get_code"),
                              QStringLiteral("btn_sms_login_submit")};
        const QStringList links{QStringLiteral("btn_register_link"), QStringLiteral("btn_continue_offline")};
        const QStringList back{QStringLiteral("login_back_button")};
        QTest::newRow("first page, password") << false << false << password + links;
        QTest::newRow("first page, sms") << false << true << sms + links;
        // The back arrow is listed last although it sits before the ways: the walk starts at the
        // chosen way, so it is met just before the round closes. That gives 7 + 2 + 1 = 10 stops
        // here, against 9 on a first page.
        QTest::newRow("pushed, password") << true << false << password + links + back;
        QTest::newRow("pushed, sms") << true << true << sms + links + back;
    }
    void tabGoesRoundThePageInBothModes()
    {
        QFETCH(bool, pushed);
        QFETCH(bool, sms);
        QFETCH(QStringList, cycle);
        Page page(pushed);
        page.screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.screen.host()));
        if (sms)
            page.click("tab_sms_login");
        // Once the page has given its first field the keys.
        EventLoopDrain::run();
        // Gives both modes a known start, whichever field the page itself focused.
        page.find(qPrintable(cycle.first()))->setFocus(Qt::TabFocusReason);
        // Notes the start and then one name per key press, so a cycle of 9 names gives 10 entries,
        // the last equal to the first if the round closes. Each key goes to the widget focused at
        // that moment, which lets a wrong turn show up in the list.
        const auto walk = [&cycle](Qt::Key key) {
            QStringList walked{QApplication::focusWidget()->objectName()};
            for (qsizetype i = 0; i < cycle.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                walked << QApplication::focusWidget()->objectName();
            }
            return walked;
        };
        QCOMPARE(walk(Qt::Key_Tab), cycle + QStringList{cycle.first()});
        // Shift+Tab walks the same round backwards.
        QStringList back = walk(Qt::Key_Backtab);
        // The forward walk ended on the first stop, so the backward one starts and ends there too.
        // For stops a, b, c it reads a, c, b, a, and reversed it is the forward list again.
        std::reverse(back.begin(), back.end());
        QCOMPARE(back, cycle + QStringList{cycle.first()});
    }

    void smsLinkCopiesTheAccountButTheTabDoesNot()
    {
        Page page(false);
        page.field("input_login_account")->setText(QStringLiteral(" 13800000000 "));
        // Emptied so that anything found in the phone field later must have been put there by the
        // way of switching.
        page.field("input_login_phone")->clear();
        page.click("tab_sms_login");
        QCOMPARE(page.login->mode(), LoginMode::sms);
        QVERIFY(page.field("input_login_phone")->text().isEmpty());
        page.click("tab_password_login");
        // The link carries the account over without its outer spaces, whereas the tab used before
        // left the phone field empty.
        page.click("btn_sms_login_link");
        QCOMPARE(page.login->mode(), LoginMode::sms);
        QCOMPARE(page.field("input_login_phone")->text(), QStringLiteral("13800000000"));
        QVERIFY(page.find("sms_form")->isVisible());
        QVERIFY(!page.find("password_form")->isVisible());
    }

    void rememberedEmailFillsBothFieldsAndIsNoPhone()
    {
        // The remembered account goes in through the constructor because it has to be known before
        // the page is built.
        Page page(false, QStringLiteral("en"), QSize(960, 680), QStringLiteral("me@example.com"));
        QCOMPARE(page.field("input_login_account")->text(), QStringLiteral("me@example.com"));
        QCOMPARE(page.field("input_login_phone")->text(), QStringLiteral("me@example.com"));
        page.login->setMode(LoginMode::sms);
        // An address sits in the phone field, so the request has to stop at the page's own check:
        // a toast appears and nothing is sent.
        page.click("btn_login_get_code");
        QTRY_VERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Please enter a valid Chinese mainland phone number (+86)"));
        QVERIFY(page.operations->sends.isEmpty());
    }

    void smsSignInSendsTheCodeAsTyped()
    {
        Page page(false);
        page.login->setMode(LoginMode::sms);
        page.field("input_login_phone")->setText(QStringLiteral("+86 138-0000-0000"));
        page.click("btn_login_get_code");
        QTRY_COMPARE(page.operations->sends.size(), 1);
        // For the code request the number is normalised: the +86 prefix, the space and the hyphens
        // go, so "+86 138-0000-0000" becomes 13800000000.
        QCOMPARE(page.operations->sends[0].phone, QStringLiteral("13800000000"));
        QCOMPARE(page.operations->sends[0].purpose, QStringLiteral("login"));
        // A successful request starts a countdown at 60, and the button stays disabled while it
        // runs.
        QTRY_COMPARE(page.find<AppButton>("btn_login_get_code")->label(), QStringLiteral("Resend in 60s"));
        QVERIFY(!page.find<AppButton>("btn_login_get_code")->isEnabled());

        // Submitted with the code still empty, so the error appears at the field and no sign-in is
        // logged; the list compared below holds the later call alone.
        page.click("btn_sms_login_submit");
        QCOMPARE(page.fieldError(page.field("input_login_sms_code")), QStringLiteral("Please enter SMS code"));
        page.field("input_login_sms_code")->setText(QStringLiteral("1"));
        QTest::keyClick(page.field("input_login_sms_code"), Qt::Key_Return);
        // Unlike the code request, the sign-in passes the number on with its prefix and hyphens. A
        // one-digit code gets through as well, so the page does not check its length.
        QTRY_COMPARE(page.operations->calls, QStringList{QStringLiteral("sms|+86 138-0000-0000|1")});
    }

    void registrationFillsTheNumberAndKeepsTheMode()
    {
        Page page(true);
        // Filled in first, so that the empty password field checked at the end shows that
        // registering cleared it.
        page.field("input_login_password")->setText(QStringLiteral("old-secret"));
        page.click("btn_register_link");
        auto* registerPage = qobject_cast<RegisterScreen*>(page.navigator->top());
        QVERIFY(registerPage);
        // Emits the page's signal directly instead of filling in its form: what is tested here is
        // how the sign-in page reacts to a finished registration.
        emit registerPage->registered(QStringLiteral(" 13900000000 "));
        // The number lands in the fields of both forms without its outer spaces, so it is ready
        // whichever way of signing in comes next.
        QCOMPARE(page.field("input_login_account")->text(), QStringLiteral("13900000000"));
        QCOMPARE(page.field("input_login_phone")->text(), QStringLiteral("13900000000"));
        QVERIFY(page.field("input_login_password")->text().isEmpty());
        QCOMPARE(page.login->mode(), LoginMode::password);
    }

    void resetThatSignedInClosesBothPages()
    {
        Page page(true);
        page.field("input_login_account")->setText(QStringLiteral(" 13800000000 "));
        page.click("btn_forgot_password");
        auto* reset = qobject_cast<ResetPasswordScreen*>(page.navigator->top());
        QVERIFY(reset);
        // The account typed on the sign-in page is handed over trimmed.
        QCOMPARE(page.field("input_reset_phone")->text(), QStringLiteral("13800000000"));
        page.field("input_reset_sms_code")->setText(QStringLiteral(" 123456 "));
        page.field("input_reset_new_password")->setText(QStringLiteral(" new-pw "));
        page.field("input_reset_confirm_password")->setText(QStringLiteral(" new-pw "));
        page.click("btn_reset_submit");
        // From 3 pages (home, sign-in, reset) down to 1: the reset also signs in, so the sign-in
        // page below has nothing left to do and closes too.
        QTRY_COMPARE(page.navigator->depth(), 1);
        // The code is trimmed but the password is not, since spaces may be part of it: " 123456 "
        // arrives as 123456, while " new-pw " keeps both spaces.
        QCOMPARE(page.operations->calls, QStringList{QStringLiteral("reset|13800000000|123456| new-pw ")});
        QVERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Password reset successfully, signed in automatically"));
    }

    void switchQuestionShowsTheCountAndPassesTheAnswer()
    {
        Page page(true);
        // The count is what the question has to quote; with 1 the description must contain "holds
        // 1 2FA".
        page.operations->records = 1;
        page.operations->askSwitch = true;
        page.field("input_login_account")->setText(QStringLiteral("bob"));
        page.field("input_login_password")->setText(QStringLiteral("pw"));
        page.click("btn_login_submit");
        QTRY_VERIFY(page.find("switch_account_prompt_dialog"));
        QVERIFY(page.find<QLabel>("switch_account_description")->text().contains(QLatin1String("holds 1 2FA")));
        page.click("btn_switch_account_only_new");
        // The answer is an optional inside an optional. The outer one tells whether the question
        // has been answered at all; the inner one is the answer, here false for taking only the
        // new account's records, and empty for a cancelled sign-in.
        QTRY_VERIFY(page.operations->switchAnswer.has_value());
        QCOMPARE(*page.operations->switchAnswer, std::optional<bool>(false));
    }

    // With the page gone nobody can be asked; "false" would throw the device's records away.
    void questionWithThePageGoneCancelsTheSignIn()
    {
        Page page(true);
        page.field("input_login_account")->setText(QStringLiteral("bob"));
        page.field("input_login_password")->setText(QStringLiteral("pw"));
        // A failing sign-in keeps the page open, so the test can pick up the question's callback
        // and delete the page itself.
        page.operations->failSignIn = QStringLiteral("later");
        page.click("btn_login_submit");
        QTRY_VERIFY(page.operations->lastConfirmSwitch);
        // A copy of the callback, called after the page is deleted; it must notice that and not
        // touch the page.
        const SignInOperations::ConfirmSwitch ask = page.operations->lastConfirmSwitch;
        delete page.login.data();
        // Empty means cancelled. The task also has to finish by itself, because no dialog is left
        // that could complete it.
        QCOMPARE(TaskWaiter::wait(ask()), std::optional<bool>());
    }

    void questionOpenWhenThePageGoesClosesWithNoAnswer()
    {
        Page page(true);
        page.operations->records = 2;
        page.operations->askSwitch = true;
        FakeSignInOperations* keep = page.operations;
        page.field("input_login_account")->setText(QStringLiteral("bob"));
        page.field("input_login_password")->setText(QStringLiteral("pw"));
        page.click("btn_login_submit");
        QTRY_VERIFY(page.find("switch_account_prompt_dialog"));
        // Closes the page while its question is still open, so the fake's sign-in is waiting for
        // an answer that nobody will click.
        page.navigator->pop();
        QTRY_VERIFY(keep->switchAnswer.has_value());
        // The outer optional is filled and the inner one is empty: the waiting sign-in was
        // released, and as a cancellation, not as false.
        QCOMPARE(*keep->switchAnswer, std::optional<bool>());
        QVERIFY(!keep->signedIn);
        // The dialog must not stay behind on the screen after the page that asked has gone.
        QTRY_VERIFY(!page.find("switch_account_prompt_dialog"));
    }

    // The note above the number and the number's hint show whole, on more lines where one is
    // too short, never cut with an ellipsis.
    void smsFormShowsTheNoteAndTheHintWhole_data() { addLooksRows(); }
    void smsFormShowsTheNoteAndTheHintWhole()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        Page page(true, language, size);
        page.login->setMode(LoginMode::sms);
        // The measurements below read real widget sizes, which are final only after the layouts
        // have settled for this language and size.
        settleLayouts(page.screen.host());
        // The expected texts are looked up for the page itself, so each row compares in its own
        // language.
        const AppLocalizations texts = AppLocalizations::of(page.login);

        auto* note = page.find<QLabel>("login_phone_note");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), texts.unregisteredPhoneAutoCreate());
        // The height the text needs: for a wrapping label, the height at its present width;
        // otherwise a single line of the font.
        const int noteHeight =
            note->wordWrap() ? note->heightForWidth(note->contentsRect().width()) : note->fontMetrics().height();
        // A wrapping label breaks lines instead of running out of width, so its width counts as 0
        // and the height decides. A single line needs the full width of its text.
        const int noteWidth = note->wordWrap() ? 0 : note->fontMetrics().horizontalAdvance(note->text());
        QVERIFY2(noteHeight <= note->contentsRect().height() && noteWidth <= note->contentsRect().width(),
                 qPrintable(QStringLiteral("note %1x%2 in %3x%4")
                                .arg(noteWidth)
                                .arg(noteHeight)
                                .arg(note->contentsRect().width())
                                .arg(note->contentsRect().height())));

        // The hint on the field's one line, or on two in its place.
        QLineEdit* phone = page.field("input_login_phone");
        // The hint shows only in an empty field, so text left in it would make the checks below
        // meaningless.
        QVERIFY(phone->text().isEmpty());
        // Null if the field has no such label, which is accepted as long as the placeholder
        // carries the hint.
        auto* twoLines = phone->findChild<QLabel*>(QStringLiteral("input_login_phone_hint"));
        // An empty placeholder means that the hint has moved to the label. That label must then be
        // visible, tall enough for its wrapped text and wholly inside the field.
        if (phone->placeholderText().isEmpty()) {
            QVERIFY(twoLines && twoLines->isVisible());
            QCOMPARE(twoLines->text(), texts.phoneNumberHint());
            QVERIFY(twoLines->heightForWidth(twoLines->width()) <= twoLines->height());
            QVERIFY(phone->rect().contains(twoLines->geometry()));
        } else {
            QCOMPARE(phone->placeholderText(), texts.phoneNumberHint());
            QStyleOptionFrame option;
            option.initFrom(phone);
            // The area the style leaves for text, less the field's own text margins.
            const QRect room = phone->style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &option, phone)
                                   .marginsRemoved(phone->textMargins());
            // The buttons shown inside the field (an empty field hides its clear button and keeps
            // no room for it).
            int sideWidgets = 0;
            for (QWidget* side : phone->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Each visible button takes its width plus a gap of 2, so one 20 pixels wide costs
                // 22. The two-line label is skipped because it takes the place of the text and is
                // no button.
                if (side->isVisibleTo(phone) && side != twoLines)
                    sideWidgets += side->width() + 2;
            }
            const int hint = phone->fontMetrics().horizontalAdvance(phone->placeholderText());
            QVERIFY2(hint <= room.width() - sideWidgets,
                     qPrintable(QStringLiteral("hint %1 in %2").arg(hint).arg(room.width() - sideWidgets)));
        }
        // Gives each row its own picture name: "en" at 960 by 680 ends in en_960x680.
        const QString suffix = language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        page.screen.checkLooks(QStringLiteral("login_sms_whole_") + suffix, 8);
    }

    void looks_data()
    {
        addLooksRows();
    }

    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        const QString suffix = language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        Page page(true, language, size);
        // The page shows the operations' message as it is, so the text is chosen to match the
        // row's language and the picture is not mixed.
        page.operations->failSignIn = language == QLatin1String("zh") ? QStringLiteral("账号或密码错误")
                                                                      : QStringLiteral("Invalid account or password");
        page.field("input_login_account")->setText(QStringLiteral("alice"));
        page.field("input_login_password")->setText(QStringLiteral("pw"));
        page.click("btn_login_submit");
        // The refusal arrives later than the click; a picture taken before it would lack the
        // banner.
        QTRY_VERIFY(page.find("login_error_banner")->isVisible());
        page.screen.checkLooks(QStringLiteral("login_password_") + suffix, 8);
        page.login->setMode(LoginMode::sms);
        page.screen.checkLooks(QStringLiteral("login_sms_") + suffix, 8);
        page.click("btn_register_link");
        page.screen.checkLooks(QStringLiteral("register_") + suffix, 8);
        // Back to the sign-in page first, so that the reset page is opened from its link and lies
        // directly above it, as in use.
        page.navigator->pop();
        page.click("btn_forgot_password");
        page.screen.checkLooks(QStringLiteral("reset_password_") + suffix, 8);
    }
};

QTEST_MAIN(LoginScreenTest)
#include "login_screen_test.moc"
