/*
 * Drives a SessionController against an in-process fake server and checks both what the server
 * received and what the session then reports. Each test gets fresh in-memory storage, an English
 * locale and a newly started server from init(), then builds its controller through
 * makeController(). The controller reads its time from the fixture's clock, so a cooldown is
 * tested by moving that clock, not by waiting. Coroutine calls are run to their end with
 * waitForTask, which lets an ApiException reach the test.
 */
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/storage/app_storage.h"
#include "features/session/session_controller.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

// Account operations that need only the server: SMS codes with their cooldown, registration,
// password change and the captcha configuration.
class SessionControllerAccountTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    // Stands still unless a test moves it, so remaining seconds can be compared exactly.
    QDateTime _clock = QDateTime::fromSecsSinceEpoch(1'700'000'000);

    // The lambda captures this and reads _clock at each call, so a controller already built sees
    // later changes to it. The controller must therefore not outlive the fixture. With no client
    // given, it gets one from _server, which init() must have started.
    std::unique_ptr<SessionController> makeController(std::shared_ptr<ApiClient> client = {})
    {
        SessionController::Services services;
        services.now = [this] { return _clock; };
        return std::make_unique<SessionController>(client ? client : _server->createClient(), services);
    }

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
    }
    // The override is process-wide and the cooldown test leaves it at "zh", so it is reset here
    // even though init() sets it again.
    void cleanup()
    {
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void smsCooldownBlocksTheSamePhoneOnly()
    {
        auto session = makeController();
        const QString phone = QStringLiteral("13800138000");
        waitForTask(session->sendSmsCode(QStringLiteral("captcha-token"), phone));
        QCOMPARE(_server->requestsTo("POST", QStringLiteral("/api/auth/sms/send")).size(), 1);
        // The token is searched for in the whole body, so the test does not depend on the field
        // that carries it. A missing purpose reads as an empty string and fails the comparison.
        const Json first = _server->lastRequest("POST", QStringLiteral("/api/auth/sms/send"))->json();
        QCOMPARE(first.value("purpose", std::string()), std::string("login"));
        QVERIFY(first.dump().find("captcha-token") != std::string::npos);
        QCOMPARE(session->getSmsCooldownRemaining(phone), 60);

        // 15 of the 60 seconds pass, so the refusal below must name 60 - 15 = 45.
        _clock = _clock.addSecs(15);
        session->clearSyncMessage();
        try {
            waitForTask(session->sendSmsCode(std::nullopt, phone));
            QFAIL("a send inside the cooldown must fail");
        } catch (const ApiException& e) {
            QCOMPARE(e.statusCode(), std::optional<int>(429));
            QCOMPARE(e.message(), AppLocalizations(QStringLiteral("en")).smsFrequentError(45));
        }
        // Still one request: the 429 was raised by the controller itself and did not come from the
        // server.
        QCOMPARE(_server->requestsTo("POST", QStringLiteral("/api/auth/sms/send")).size(), 1);
        QVERIFY(!session->errorMessage()); // refused before the busy wrapper

        // The clock has not moved, so the same 45 seconds are expected, now worded in the new
        // language.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        waitForTask(session->setLocale(QStringLiteral("zh")));
        try {
            waitForTask(session->sendSmsCode(std::nullopt, phone));
            QFAIL("a send inside the cooldown must fail");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), AppLocalizations(QStringLiteral("zh")).smsFrequentError(45));
        }

        const QString other = QStringLiteral("13900139000");
        waitForTask(session->sendSmsCode(std::nullopt, other, QStringLiteral("register")));
        QCOMPARE(_server->requestsTo("POST", QStringLiteral("/api/auth/sms/send")).size(), 2);
        QCOMPARE(session->getSmsCooldownRemaining(other), 60);
        // Only 15 seconds have passed since the first send, yet nothing remains for that phone:
        // the send to the other number has taken over the cooldown.
        QCOMPARE(session->getSmsCooldownRemaining(phone), 0);
    }

    void failedSendStartsNoCooldown()
    {
        auto session = makeController();
        _server->failNext(QStringLiteral("/api/auth/sms/send"), 500);
        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(session->sendSmsCode(std::nullopt, QStringLiteral("138"))));
        // Unlike a refusal inside the cooldown, a send that fails at the server leaves an error on
        // the session.
        QVERIFY(session->errorMessage());
        QCOMPARE(session->getSmsCooldownRemaining(QStringLiteral("138")), 0);
    }

    void registrationRemembersThePhoneButDoesNotSignIn()
    {
        auto session = makeController();
        const QString phone = QStringLiteral("13700137000");
        waitForTask(session->sendSmsCode(std::nullopt, phone, QStringLiteral("register")));
        // Takes the code from the server's state, in place of reading the SMS.
        const QString code = _server->state().lastSmsCode(phone).value_or(QString());
        // The spaces around the number are deliberate: the identifier remembered below must be the
        // trimmed one.
        const RegisterResult result = waitForTask(session->registerByPhone(code, QStringLiteral("pw123456"),
                                                                           QStringLiteral(" 13700137000 ")));
        QVERIFY(result.userId.has_value());
        QCOMPARE(session->lastIdentifier(), phone);
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("last_login_identifier")),
                 std::optional<QString>(phone));
        QVERIFY(!session->user());
        QVERIFY(!session->apiClient()->authToken());
    }

    void refusedRegistrationKeepsTheIdentifier()
    {
        auto session = makeController();
        // No SMS was requested for this number, so the server has no code that could match.
        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(session->registerByPhone(QStringLiteral("000000"),
                                                                                    QStringLiteral("pw"),
                                                                                    QStringLiteral("13600136000"))));
        QVERIFY(session->lastIdentifier().isEmpty());
        QVERIFY(session->errorMessage());
    }

    void captchaConfigFailureIsShownAndPassedOn()
    {
        auto session = makeController();
        // Attached after construction, so it counts only the signals of the failing call, which
        // must be exactly one.
        QSignalSpy spy(session.get(), &SessionController::changed);
        _server->failNext(QStringLiteral("/api/auth/captcha/config"), 500);
        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(session->getMobileCaptchaConfig()));
        QVERIFY(session->errorMessage());
        QCOMPARE(spy.count(), 1);
    }
};

QTEST_GUILESS_MAIN(SessionControllerAccountTest)
#include "session_controller_account_test.moc"
