/*
 * Runs the SMS code sequence against fake operations, without its real captcha window, and checks
 * the outcome it returns along with the sends, toasts and countdown it leaves behind. Each test
 * puts a plain widget in a test window as the page, builds a sequence for it and waits for the
 * task that send returns. The operating system is overridden to choose between the way with a
 * captcha and the way without, and a clock held by the test stands in for real time where seconds
 * matter. One table covers the usual cases; the other tests cover the countdown, a refused send, a
 * captcha that cannot be set up and a page deleted halfway.
 */
#include "config/app_config.h"
#include "core/utils/platform_utils.h"
#include "features/account/sms_code_sequence.h"
#include "support/fake_sign_in_operations.h"
#include "support/screen_test_fixture.h"
#include "support/task_waiter.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QSignalSpy>
#include <QTest>


// The one SMS sequence every page uses: what is sent for what is typed, when the captcha step
// runs, and the resend countdown on the page's clock.
class SmsCodeSequenceTest : public QObject
{
    Q_OBJECT

    QDateTime _clock = QDateTime::fromSecsSinceEpoch(1'700'000'000);

private slots:
    // The override is static and would outlast the test that set it, so it is taken back after
    // each test and each row.
    void cleanup() { PlatformUtils::setOperatingSystemForTesting(std::nullopt); }

    // A row gives the system, the typed text and the state of the session, then what must follow.
    // The number of config requests is also the number of times the captcha must open.
    void sendsWhatTheTableSays_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sessionCooldown");
        QTest::addColumn<bool>("captchaSolved");
        QTest::addColumn<SmsCodeSequence::Outcome>("outcome");
        QTest::addColumn<QString>("sentPhone");     // empty: nothing sent
        QTest::addColumn<QString>("sentCaptcha");   // empty: none
        QTest::addColumn<int>("configRequests");
        QTest::addColumn<QString>("toast");

        using O = SmsCodeSequence::Outcome;
        // On a phone this one number is sent without a captcha, while another number on the same
        // system needs one.
        const QString test = AppConfig::testPhoneNumber();
        // The blanks, the +86 and the dashes are dropped, so " +86 138-0000-0000 " goes out as
        // 13800000000.
        QTest::newRow("prefix and dashes, desktop") << "linux" << " +86 138-0000-0000 " << 0 << false << O::sent
                                                    << "13800000000" << "" << 0 << "";
        QTest::newRow("test phone on a phone") << "android" << test << 0 << false << O::sent << test << "" << 0 << "";
        QTest::newRow("other number on a phone") << "android" << "13800000000" << 0 << true << O::sent
                                                 << "13800000000" << "solved-token" << 1 << "";
        // Closing the captcha is the user's choice, so nothing is sent and no toast appears; the
        // config had been asked for by then.
        QTest::newRow("captcha closed on a phone") << "android" << "13800000000" << 0 << false << O::captchaCancelled
                                                   << "" << "" << 1 << "";
        QTest::newRow("bad number") << "linux" << "12345" << 0 << false << O::invalidPhone << "" << "" << 0
                                    << "Please enter a valid Chinese mainland phone number (+86)";
        QTest::newRow("e-mail") << "linux" << "user@example.com" << 0 << false << O::invalidPhone << "" << "" << 0
                                << "Please enter a valid Chinese mainland phone number (+86)";
        // A blank field gives its own outcome and no toast, unlike a wrong number.
        QTest::newRow("blank") << "linux" << "   " << 0 << false << O::emptyPhone << "" << "" << 0 << "";
        // The session's cooldown of 42 seconds refuses the send by itself, though this sequence
        // has sent nothing and its own countdown is 0.
        QTest::newRow("session cooldown") << "linux" << "13800000000" << 42 << false << O::coolingDown << "" << ""
                                          << 0 << "SMS sent too frequently, please retry after 42s";
    }

    void sendsWhatTheTableSays()
    {
        QFETCH(QString, os);
        QFETCH(QString, typed);
        QFETCH(int, sessionCooldown);
        QFETCH(bool, captchaSolved);
        QFETCH(SmsCodeSequence::Outcome, outcome);
        QFETCH(QString, sentPhone);
        QFETCH(QString, sentCaptcha);
        QFETCH(int, configRequests);
        QFETCH(QString, toast);

        // Set before the sequence is built and used, so that it sees the row's system from the
        // start.
        PlatformUtils::setOperatingSystemForTesting(os);
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        FakeSignInOperations operations;
        operations.sessionCooldown = sessionCooldown;
        // A usable setup is offered in each row, the desktop ones too, so a request count of 0
        // shows that the sequence did not ask, not that it had nothing to get.
        operations.captchaConfig = CaptchaConfig::fromJson(
            Json{{"version", "v2"}, {"verificationPagePath", "/captcha/verify"}, {"captchaId", "x"}});
        auto* sequence = new SmsCodeSequence(&operations, QStringLiteral("register"), page);
        int opened = 0;
        // Takes the place of the captcha window. Capturing by reference is fine here because the
        // send is waited for inside this function. The token comes back with blanks around it, and
        // the table expects it without them.
        sequence->setCaptchaOpener([&](CaptchaConfig) -> QCoro::Task<std::optional<QString>> {
            ++opened;
            co_return captchaSolved ? std::optional<QString>(QStringLiteral(" solved-token ")) : std::nullopt;
        });

        QCOMPARE(TaskWaiter::wait(sequence->send(typed)), outcome);
        QCOMPARE(operations.captchaConfigRequests, configRequests);
        // In this table each config that is fetched leads to exactly one opening, so the two
        // counts must agree.
        QCOMPARE(opened, configRequests);
        // Whatever the reason for not sending, no countdown may start, or the user would have to
        // wait for a code that was never sent.
        if (sentPhone.isEmpty()) {
            QVERIFY(operations.sends.isEmpty());
            QCOMPARE(sequence->countdown(), 0);
        } else {
            QCOMPARE(operations.sends.size(), 1);
            QCOMPARE(operations.sends[0].phone, sentPhone);
            QCOMPARE(operations.sends[0].purpose, QStringLiteral("register"));
            QCOMPARE(operations.sends[0].captcha.value_or(QString()), sentCaptcha);
            // This test leaves the clock alone, so the value is read right after the send, before
            // a second has gone by.
            QCOMPARE(sequence->countdown(), 60);
        }
        // No toast reads as an empty string, which is how the table writes it.
        QCOMPARE(AppToast::current() ? AppToast::current()->message() : QString(), toast);
        QVERIFY(!sequence->isSending());
    }

    // With the test's clock, time moves only where the test moves it. The cooldown for a number is
    // the larger of the sequence's own countdown and the session's: 15 seconds after a send the
    // first is 45, so a session value of 50 wins, and once that is 0 again the 45 counts.
    void countdownFollowsTheClockAndTheLongerCooldownWins()
    {
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        FakeSignInOperations operations;
        auto* sequence = new SmsCodeSequence(&operations, QStringLiteral("login"), page);
        sequence->setClock([this] { return _clock; });
        QSignalSpy changes(sequence, &SmsCodeSequence::changed);

        QCOMPARE(TaskWaiter::wait(sequence->send(QStringLiteral("13800000000"))), SmsCodeSequence::Outcome::sent);
        QCOMPARE(sequence->cooldown(QStringLiteral("13800000000")), 60);
        // 60 less 15 leaves 45.
        _clock = _clock.addSecs(15);
        QCOMPARE(sequence->cooldown(QStringLiteral("13800000000")), 45);
        // The page's countdown is not tied to a number; the session's is, and may be longer.
        operations.sessionCooldown = 50;
        QCOMPARE(sequence->cooldown(QStringLiteral("13900000000")), 50);
        operations.sessionCooldown = 0;

        // A second send inside the countdown is refused with the seconds left.
        QCOMPARE(TaskWaiter::wait(sequence->send(QStringLiteral("13800000000"))), SmsCodeSequence::Outcome::coolingDown);
        QCOMPARE(AppToast::current()->message(), QStringLiteral("SMS sent too frequently, please retry after 45s"));
        // Still the first send: the refused one did not reach the operations.
        QCOMPARE(operations.sends.size(), 1);

        // The one-second ticks report the change and stop at zero.
        _clock = _clock.addSecs(60);
        // Now 75 seconds after the send, so the countdown must stop at 0 and not go to -15. The
        // count is taken after the clock has moved, and the ticks arrive while QTRY_VERIFY runs
        // the event loop.
        const int before = changes.size();
        QTRY_VERIFY(changes.size() > before);
        QCOMPARE(sequence->countdown(), 0);
        // With the countdown over, the same number can be sent again.
        QCOMPARE(TaskWaiter::wait(sequence->send(QStringLiteral("13800000000"))), SmsCodeSequence::Outcome::sent);
    }

    // A refused send must let the user try again at once, so neither a countdown nor the sending
    // state may remain. The server's text ends up in the operations' error.
    void failedSendLeavesNoCountdown()
    {
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        FakeSignInOperations operations;
        operations.failSend = QStringLiteral("Too many requests, slow down");
        auto* sequence = new SmsCodeSequence(&operations, QStringLiteral("login"), page);
        QCOMPARE(TaskWaiter::wait(sequence->send(QStringLiteral("13800000000"))), SmsCodeSequence::Outcome::failed);
        QCOMPARE(sequence->countdown(), 0);
        QVERIFY(!sequence->isSending());
        QCOMPARE(operations.error, std::optional<QString>(QStringLiteral("Too many requests, slow down")));
    }

    // On a phone with the fake's captcha config left unset, the sequence gives up with a toast
    // before it sends, and it must not stay in its sending state.
    void unusableCaptchaSetUpSendsNothing()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ios"));
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        FakeSignInOperations operations;
        auto* sequence = new SmsCodeSequence(&operations, QStringLiteral("login"), page);
        QCOMPARE(TaskWaiter::wait(sequence->send(QStringLiteral("13800000000"))),
                 SmsCodeSequence::Outcome::captchaUnavailable);
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Server did not return mobile captcha config"));
        QVERIFY(operations.sends.isEmpty());
        QVERIFY(!sequence->isSending());
    }

    // The page is deleted while the send is waiting for the captcha. The send still has to finish,
    // with the outcome gone, and must drop the token it was given.
    void pageGoneDuringTheCaptchaStopsTheSend()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        ScreenTestFixture screen;
        auto* page = new QWidget;
        screen.host()->setContent(page);
        FakeSignInOperations operations;
        operations.captchaConfig = CaptchaConfig::fromJson(
            Json{{"version", "v2"}, {"verificationPagePath", "/captcha/verify"}, {"captchaId", "x"}});
        auto* sequence = new SmsCodeSequence(&operations, QStringLiteral("login"), page);
        // Follows the page without keeping it alive and turns null once the page is deleted.
        QPointer<QWidget> guard(page);
        sequence->setCaptchaOpener([guard](CaptchaConfig) -> QCoro::Task<std::optional<QString>> {
            // Nothing after this line reads the capture, so the rest of the coroutine does not
            // need the page.
            delete guard.data();
            co_return QStringLiteral("token");
        });
        QCOMPARE(TaskWaiter::wait(sequence->send(QStringLiteral("13800000000"))), SmsCodeSequence::Outcome::gone);
        QVERIFY(operations.sends.isEmpty());
    }
};

QTEST_MAIN(SmsCodeSequenceTest)
#include "sms_code_sequence_test.moc"
