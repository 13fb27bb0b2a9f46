/*
 * Tests a controller built straight from its constructor, with no bootstrap, so each test starts
 * from settings that nothing has loaded. The tests call its setters and operations, then compare
 * three views of the result: the getters, the raw stored keys and the count of changed signals.
 * Time comes from a clock that the tests move by hand, while the cooldown's ticker still needs the
 * real event loop. Storage and locale are process-wide, so they are set before each test and the
 * locale is released after it.
 */
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "features/session/session_controller.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

// The controller's own state: busy wrapper, display settings, offline choice, SMS cooldown
// and feedback.
class SessionControllerStateTest : public QObject
{
    Q_OBJECT

    QDateTime _clock = QDateTime::fromSecsSinceEpoch(1'700'000'000);

    // Without a client, one is made over a fake credential store; only the feedback test passes
    // its own, bound to a running server.
    std::unique_ptr<SessionController> makeController(std::shared_ptr<ApiClient> client = {})
    {
        if (!client) {
            ApiClientOptions options;
            options.baseUrl = QString();
            options.store = std::make_shared<FakeCredentialStore>();
            client = waitForTask(ApiClient::create(options));
        }
        SessionController::Services services;
        // The lambda reads the member at each call, so moving _clock later also moves the time for
        // a controller already built.
        services.now = [this] { return _clock; };
        return std::make_unique<SessionController>(client, services);
    }

private slots:
    // Runs before each test. It does not reset _clock, so a test must measure from the clock's
    // present value.
    void init()
    {
        TestAppStorage::useFreshMemory();
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
    }
    void cleanup()
    {
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLanguagesForTesting(std::nullopt);
    }

    void busyWrapperKeepsTheErrorTextAndPassesTheFailureOn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("api") << 0 << QStringLiteral("Unexpected response payload");
        // The thrown text is "Exception: boom"; the prefix must be gone from what the user reads.
        QTest::newRow("prefixed") << 1 << QStringLiteral("boom");
        QTest::newRow("plain") << 2 << QStringLiteral("disk full");
    }
    void busyWrapperKeepsTheErrorTextAndPassesTheFailureOn()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        auto session = makeController();
        QSignalSpy spy(session.get(), &SessionController::changed);
        bool busyInside = false;
        bool threw = false;
        try {
            waitForTask(session->runBusy([&]() -> QCoro::Task<void> {
                busyInside = session->isBusy();
                if (kind == 0)
                    throw ApiException(QStringLiteral("Unexpected response payload"), 500);
                if (kind == 1)
                    throw std::runtime_error("Exception: boom");
                throw std::runtime_error("disk full");
                // Never reached, but it makes the lambda a coroutine: the throws above then
                // surface through the awaited task, not at the call.
                co_return;
            }));
        } catch (...) {
            // The rows throw unrelated types, so everything is caught here; the stored text is
            // compared below.
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(busyInside);
        QVERIFY(!session->isBusy());
        QCOMPARE(session->errorMessage(), std::optional<QString>(expected));
        // Two notifications cover the whole run, failure included; an extra one for the error text
        // would break this count.
        QCOMPARE(spy.count(), 2);
    }

    void busyWrapperLeavesTheErrorOfASuccessAlone()
    {
        auto session = makeController();
        try {
            // With no co_return this lambda is a plain function: it throws at the call itself,
            // before any task exists.
            waitForTask(session->runBusy([]() -> QCoro::Task<void> { throw ApiException(QStringLiteral("x")); }));
        } catch (const ApiException&) {
        }
        waitForTask(session->runBusy([]() -> QCoro::Task<void> { co_return; }));
        // Operations clear it themselves as their first step; the wrapper does not.
        QCOMPARE(session->errorMessage(), std::optional<QString>(QStringLiteral("x")));
    }

    void displaySettingsAreStoredAndAnnounced()
    {
        auto session = makeController();
        QSignalSpy spy(session.get(), &SessionController::changed);
        waitForTask(session->setThemeMode(SessionThemeMode::dark));
        waitForTask(session->setOrientationMode(AppOrientationMode::landscape));
        QCOMPARE(session->themeMode(), SessionThemeMode::dark);
        // The bootstrap reads these same keys and words, so a change to either would lose the
        // user's setting at the next start.
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("app_theme_mode")),
                 std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(AppStorage::instance().getStringSync(QStringLiteral("app_orientation_mode")),
                 std::optional<QString>(QStringLiteral("landscape")));
        QCOMPARE(spy.count(), 2);
    }

    void languageChoiceDecidesIsZh()
    {
        auto session = makeController();
        AppLocaleState::setSystemLanguagesForTesting(QStringList{QStringLiteral("zh-Hant-TW")});
        // No choice falls back to the system language set just above.
        waitForTask(session->setLocale(std::nullopt));
        QVERIFY(session->isZh()); // traditional Chinese counts as Chinese
        QVERIFY(!AppLocaleState::overrideLocale());
        waitForTask(session->setLocale(QStringLiteral("en")));
        QVERIFY(!session->isZh());
        QCOMPARE(AppLocaleState::overrideLocale(), std::optional<QString>(QStringLiteral("en")));
        // The word "system" is kept as no choice at all: locale() is empty and the Chinese system
        // language decides again.
        waitForTask(session->setLocale(QStringLiteral("system")));
        QVERIFY(!session->locale());
        QVERIFY(session->isZh());
    }

    void offlineChoiceIsRemembered()
    {
        auto session = makeController();
        QSignalSpy spy(session.get(), &SessionController::changed);
        // Nothing is awaited here, so the stored flag must be readable as soon as the call
        // returns.
        session->enterOfflineMode();
        QVERIFY(session->hasEnteredOfflineMode());
        QCOMPARE(AppStorage::instance().getBoolSync(QStringLiteral("has_entered_offline_mode_v2")),
                 std::optional<bool>(true));
        QCOMPARE(spy.count(), 1);
    }

    void smsCooldownCountsDownPerPhone()
    {
        auto session = makeController();
        const QString phone = QStringLiteral("13800138000");
        QCOMPARE(session->getSmsCooldownRemaining(phone), 0);
        // The number is trimmed before it is kept, so the lookups without spaces find it.
        session->startSmsCooldown(QStringLiteral(" 13800138000 "));
        QVERIFY(session->hasSmsCooldownTimer());
        const QDateTime sent = _clock;
        // Remaining time rounds up: after 30.5 s, 29.5 s are left and 30 shows; after 59.9 s it is
        // still 1, and 0 comes only at the full 60 s.
        const struct { qint64 ms; int left; } steps[] = {{0, 60}, {1000, 59}, {30500, 30}, {59900, 1}, {60000, 0}};
        for (const auto& step : steps) {
            _clock = sent.addMSecs(step.ms);
            QCOMPARE(session->getSmsCooldownRemaining(phone), step.left);
            QCOMPARE(session->getSmsCooldownRemaining(), step.left);
        }
        _clock = sent.addSecs(10);
        QCOMPARE(session->getSmsCooldownRemaining(QStringLiteral("13900139000")), 0);
        // A blank number counts as none given and returns the running cooldown, 60 - 10 = 50.
        QCOMPARE(session->getSmsCooldownRemaining(QStringLiteral("  ")), 50);
        // A send to another phone restarts the cooldown for that phone.
        session->startSmsCooldown(QStringLiteral("13900139000"));
        QCOMPARE(session->getSmsCooldownRemaining(QStringLiteral("13900139000")), 60);
        // Just one phone is held at a time: the first had 50 s left, yet reads 0 once the second
        // starts.
        QCOMPARE(session->getSmsCooldownRemaining(phone), 0);
    }

    void smsCooldownTickerStopsAtZero()
    {
        auto session = makeController();
        session->startSmsCooldown(QStringLiteral("13800138000"));
        QSignalSpy spy(session.get(), &SessionController::changed);
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 3000); // ticks notify while running
        QVERIFY(session->hasSmsCooldownTimer());
        // The ticks come in real time but judge by _clock, so the next one after this jump finds
        // nothing left and ends the timer.
        _clock = _clock.addSecs(61);
        QTRY_VERIFY_WITH_TIMEOUT(!session->hasSmsCooldownTimer(), 3000);
    }

    void feedbackSendsTrimmedFieldsAndTheDefaultType()
    {
        // Declared before the session so that it is destroyed after it.
        FakeServer server;
        QVERIFY(server.start());
        server.addRoute("POST", QStringLiteral("/api/feedback"),
                        [](FakeRequest&, FakeResponse& response) { response.json({{"success", true}}); });
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        options.caCertificates = server.caCertificates();
        options.store = std::make_shared<FakeCredentialStore>();
        auto session = makeController(waitForTask(ApiClient::create(options)));

        // The arguments are contact, content, device info and type. Blank contact and device info
        // are left out of the body, and a blank type becomes the default.
        const Json answer = waitForTask(session->submitFeedback(QStringLiteral("  "), QStringLiteral("  slow sync "),
                                                                QString(), QStringLiteral(" ")));
        QCOMPARE(answer.value("success", false), true);
        const Json body = server.lastRequest("POST", QStringLiteral("/api/feedback"))->json();
        // Comparing the dumped text also fixes the order of the keys and shows that no empty field
        // was sent.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"content":"slow sync","type":"Feature Request"})"));

        waitForTask(session->submitFeedback(QStringLiteral(" a@b.c "), QStringLiteral("x"), QStringLiteral(" linux "),
                                            QStringLiteral("Bug")));
        const Json second = server.lastRequest("POST", QStringLiteral("/api/feedback"))->json();
        QCOMPARE(QString::fromStdString(second.dump()),
                 QStringLiteral(R"({"content":"x","type":"Bug","contact":"a@b.c","device_info":"linux"})"));
    }
};

// Runs with a core application and no display; its event loop drives the timers and network
// replies.
QTEST_GUILESS_MAIN(SessionControllerStateTest)
#include "session_controller_state_test.moc"
