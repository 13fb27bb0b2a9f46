/*
 * Drives the notice service and the push-token coordinator with a recording host in place of the
 * platform's native side and, where tokens matter, a fake server. Outgoing calls run from the
 * service through the channel into the host's call list, which the tests read and clear between
 * steps. Incoming events skip the channel and are handed straight to handleNativeCall. The
 * coordinator sits on top of the service and turns a reported token into a POST or a DELETE. Tests
 * that drive the service choose the operating system first, since that decides whether anything
 * leaves it. The process-wide overrides set along the way are undone in cleanup.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/ai_auth/ai_local_notification_service.h"
#include "core/services/bridges/method_channel.h"
#include "core/utils/platform_utils.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_server.h"
#include "support/recording_device_host.h"
#include "support/task_waiter.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Domain and reason are fixed so that the expected titles and bodies can be written as literals.
// Without an agent name the title falls back to "AI Agent", which the r2 request below relies on.
AiAuthRequestInfo request(const QString& id, const QStringList& scopes, std::optional<QString> agent = std::nullopt,
                          std::optional<QString> ip = std::nullopt)
{
    // Fields are set one by one, and the two optionals are moved in because they were taken by
    // value.
    AiAuthRequestInfo r;
    r.id = id;
    r.agentName = std::move(agent);
    r.targetDomain = QStringLiteral("github.com");
    r.requestedScopes = scopes;
    r.reason = QStringLiteral("Deploy the release");
    r.requestIp = std::move(ip);
    return r;
}

// Builds the event as the native side would report it. The device name is padded on purpose:
// pushTokenEventsAreNormalised expects it back as "Mate 60".
ChannelCall tokenCall(const QString& platform, const QString& token, const QString& env)
{
    QCborMap arguments;
    arguments.insert(QStringLiteral("platform"), platform);
    arguments.insert(QStringLiteral("deviceToken"), token);
    arguments.insert(QStringLiteral("pushEnv"), env);
    arguments.insert(QStringLiteral("deviceName"), QStringLiteral(" Mate 60 "));
    return {QStringLiteral("onPushTokenUpdated"), arguments};
}

} // namespace

// The notice service and the push-token coordinator: silent on the desktop systems, the
// channel messages and the token upload where a native side exists.
class AiLocalNotificationServiceTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingDeviceHost> _host;
    // The service is built on this channel and the coordinator on the service, so they are created
    // in that order and destroyed in reverse.
    std::unique_ptr<MethodChannel> _channel;
    std::unique_ptr<AiLocalNotificationService> _notices;
    std::unique_ptr<AiPushTokenCoordinator> _coordinator;
    // Owned here, while AppLifecycle is given only the raw pointer. It must be unhooked before it
    // is destroyed.
    std::unique_ptr<FakeAppLifecycle> _lifecycle;

    // The choice is process-wide and lasts until cleanup resets it, so each data row has to make
    // it again.
    void useSystem(const QString& os)
    {
        PlatformUtils::setOperatingSystemForTesting(os);
    }

private slots:
    // Runs before each test and each data row, so lists of seen requests, kept taps and upload
    // keys start out empty every time.
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _host = std::make_shared<RecordingDeviceHost>();
        _host->answers.insert(QStringLiteral("requestPermission"), ChannelReply::success(true));
        // A null reply means no tap is waiting. The tap test delivers its taps through
        // handleNativeCall instead.
        _host->answers.insert(QStringLiteral("consumePendingTap"), ChannelReply::success(QCborValue(QCborValue::Null)));
        for (const char* method : {"notifyAiAuthRequest", "clearAiAuthNotifications", "registerRemotePush"})
            _host->answers.insert(QString::fromLatin1(method), ChannelReply::success(true));
        // The transport is static and shared by all channels, so it is set before the channel
        // exists and taken away only after the channel is gone.
        MethodChannel::setTransport(_host);
        _channel = std::make_unique<MethodChannel>(QStringLiteral("com.quendrel.totp/ai_notifications"));
        _notices = std::make_unique<AiLocalNotificationService>(*_channel);
        _coordinator = std::make_unique<AiPushTokenCoordinator>(_notices.get());
        // Starts hidden because a notice is posted only while the app is out of the foreground;
        // with resumed as the start, the first sync would post nothing.
        _lifecycle = std::make_unique<FakeAppLifecycle>(AppLifecycle::State::hidden);
        AppLifecycle::setInstance(_lifecycle.get());
    }
    void cleanup()
    {
        // The lifecycle is unhooked first, so nothing that runs during the teardown can reach it
        // through the global pointer once it is freed.
        AppLifecycle::setInstance(nullptr);
        _coordinator.reset();
        _notices.reset();
        _channel.reset();
        MethodChannel::setTransport(nullptr);
        _host.reset();
        _lifecycle.reset();
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Desktop systems: every call returns at once, nothing crosses the channel or the network.
    void desktopSystemsStaySilent_data()
    {
        QTest::addColumn<QString>("os");
        QTest::newRow("windows") << "windows";
        QTest::newRow("linux") << "linux";
        QTest::newRow("macos") << "macos";
    }
    void desktopSystemsStaySilent()
    {
        QFETCH(QString, os);
        useSystem(os);
        // The server runs and the client is signed in, so an upload would be possible. The empty
        // request list at the end therefore shows that the system's name alone keeps things quiet.
        FakeServer server;
        QVERIFY(server.start());
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        auto client = server.createSignedInClient(alice);

        waitForTask(_notices->initialize());
        waitForTask(_notices->syncPendingRequests({request(QStringLiteral("r1"), {QStringLiteral("password")})}));
        waitForTask(_notices->clearAll());
        waitForTask(_notices->registerRemotePush());
        waitForTask(_coordinator->bind(client));
        waitForTask(_coordinator->syncIfBound());
        // Not even the permission question or the pending-tap query from initialize may appear
        // here.
        QVERIFY(_host->calls.isEmpty());
        QCOMPARE(_notices->takePendingTapRequestId(), std::nullopt);
        // Binding is still recorded on a desktop system although nothing is sent; it is
        // unregistering that drops the client.
        QVERIFY(_coordinator->hasBoundClient());

        waitForTask(_coordinator->unregisterCurrentToken(client));
        QVERIFY(!_coordinator->hasBoundClient());
        QCOMPARE(_coordinator->lastUploadedKey(), std::nullopt);
        // Checked last so that it covers the withdrawal too: no token was reported or uploaded, so
        // no DELETE goes out either.
        QVERIFY(server.requests().isEmpty());
    }

    // With a native side and the app in the background: one notice per new request, one
    // withdrawal for the decided ones, each with the size of the whole list.
    void noticesFollowThePendingList()
    {
        useSystem(QStringLiteral("ohos"));
        const auto r1 = request(QStringLiteral("r1"), {QStringLiteral("account"), QStringLiteral("totp_code")}, QStringLiteral(" Cursor "),
                                QStringLiteral("1.2.3.4"));
        const auto r2 = request(QStringLiteral("r2"), {QStringLiteral("password"), QStringLiteral("ssh")});
        // Nobody has called initialize, so the first sync does that work itself: permission, then
        // the pending tap, then the notice for r1. The next sync shows only its notice, so this
        // preparation runs once.
        waitForTask(_notices->syncPendingRequests({r1}));
        QCOMPARE(_host->methods(), (QStringList{QStringLiteral("requestPermission"), QStringLiteral("consumePendingTap"),
                                                QStringLiteral("notifyAiAuthRequest")}));
        _host->calls.clear();

        // r1 was announced before, so only r2 gets a notice even though the list changed order.
        // The count is the length of the list, 2, and not the number of new requests.
        waitForTask(_notices->syncPendingRequests({r2, r1}));
        QCOMPARE(_host->methods(), QStringList{QStringLiteral("notifyAiAuthRequest")});
        const QCborMap notice = _host->calls[0].arguments.toMap();
        QCOMPARE(notice.value(QStringLiteral("requestId")).toString(), QStringLiteral("r2"));
        // The password scope brings the warning sign and the word "sensitive". r1, which asks only
        // for account and code, gets the plain title further down.
        QCOMPARE(notice.value(QStringLiteral("title")).toString(), QStringLiteral("\u26A0\uFE0F AI Agent requests sensitive github.com access"));
        // "password" has a translated label, while "ssh" has none and is shown as it came.
        QCOMPARE(notice.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Password, ssh"));
        QCOMPARE(notice.value(QStringLiteral("body")).toString(), QStringLiteral("Deploy the release"));
        QCOMPARE(notice.value(QStringLiteral("pendingCount")).toInteger(), 2);
        QCOMPARE(notice.value(QStringLiteral("bounceDock")).toBool(), true);
        _host->calls.clear();

        // r1 is no longer in the list, so it is withdrawn by its id, and the count falls to 1. r2
        // was already announced and causes no second notice.
        waitForTask(_notices->syncPendingRequests({r2}));
        QCOMPARE(_host->methods(), QStringList{QStringLiteral("clearAiAuthNotifications")});
        const QCborMap cleared = _host->calls[0].arguments.toMap();
        QCOMPARE(cleared.value(QStringLiteral("requestIds")).toArray(), QCborArray{QStringLiteral("r1")});
        QCOMPARE(cleared.value(QStringLiteral("pendingCount")).toInteger(), 1);

        // The texts follow the locale at the moment of the call. " Cursor " loses its blanks, the
        // scopes are joined with the Chinese list comma, and the IP is added only when the request
        // carries one.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(AiLocalNotificationService::noticeTitle(r1), QStringLiteral("Cursor 申请 github.com 凭据"));
        QCOMPARE(AiLocalNotificationService::noticeSubtitle(r1), QStringLiteral("账号、动态码 · IP 1.2.3.4"));

        // In the foreground, or once remote push carries the alert, no notice is posted.
        _host->calls.clear();
        _lifecycle->setState(AppLifecycle::State::resumed);
        // r3 gets no notice while the app is in front, but it is still remembered as seen, which
        // is why its absence causes a withdrawal two syncs later.
        waitForTask(_notices->syncPendingRequests({request(QStringLiteral("r3"), {}), r2}));
        QVERIFY(_host->calls.isEmpty());
        _lifecycle->setState(AppLifecycle::State::hidden);
        // Reporting a token is what hands the alerts over to remote push. From here on r4,
        // although new and arriving while the app is hidden, is not posted locally, but
        // withdrawals still go out.
        waitForTask(_notices->handleNativeCall(tokenCall(QStringLiteral("ohos"), QStringLiteral("tok"), QStringLiteral("prod"))));
        waitForTask(_notices->syncPendingRequests({request(QStringLiteral("r4"), {}), r2}));
        QCOMPARE(_host->methods(), QStringList{QStringLiteral("clearAiAuthNotifications")}); // r3 went away

        _host->calls.clear();
        // r4 and r2 are still pending at this point, yet clearing everything is one call with a
        // count of 0, not one call per request.
        waitForTask(_notices->clearAll());
        QCOMPARE(_host->methods(), QStringList{QStringLiteral("clearAiAuthNotifications")});
        QCOMPARE(_host->calls[0].arguments.toMap().value(QStringLiteral("pendingCount")).toInteger(), 0);
    }

    // Scopes padded with blanks read as the grant seals them.
    void paddedScopesReadAsSealed()
    {
        // Both functions are static, so no system has to be chosen. The blanks sit on different
        // sides: untrimmed, " password" would miss the sensitive wording and "totp_code " its
        // label "2FA Code".
        const auto padded = request(QStringLiteral("r1"), {QStringLiteral(" password"), QStringLiteral("totp_code ")});
        QCOMPARE(AiLocalNotificationService::noticeTitle(padded),
                 QStringLiteral("\u26A0\uFE0F AI Agent requests sensitive github.com access"));
        QCOMPARE(AiLocalNotificationService::noticeSubtitle(padded), QStringLiteral("Password, 2FA Code"));
    }

    // A tap before anyone listens is kept and handed over once; with a listener it is emitted.
    void tapsReachTheBannerOnce()
    {
        useSystem(QStringLiteral("ohos"));
        QCborMap tap;
        // The id is trimmed on arrival, so "  r7 " is handed out as "r7".
        tap.insert(QStringLiteral("requestId"), QStringLiteral("  r7 "));
        waitForTask(_notices->handleNativeCall({QStringLiteral("onNotificationTapped"), tap}));
        QCOMPARE(_notices->takePendingTapRequestId(), QStringLiteral("r7"));
        // Taking the id also empties the store, so the second call finds nothing and the same
        // request cannot be opened twice.
        QCOMPARE(_notices->takePendingTapRequestId(), std::nullopt);

        QStringList heard;
        // The list is a local captured by reference, so no tap may be emitted once this function
        // has returned; cleanup destroys the sender, and the connection with it.
        connect(_notices.get(), &AiLocalNotificationService::notificationTapped, this, [&heard](const QString& id) { heard << id; });
        waitForTask(_notices->handleNativeCall({QStringLiteral("onNotificationTapped"), tap}));
        // The id has to come in a map under "requestId". A bare string is ignored, so "r8" is
        // neither emitted here nor kept for later.
        waitForTask(_notices->handleNativeCall({QStringLiteral("onNotificationTapped"), QCborValue(QStringLiteral("r8"))}));
        QCOMPARE(heard, QStringList{QStringLiteral("r7")});
        // The tap that was emitted is not stored as well; otherwise the banner would get r7 a
        // second time.
        QCOMPARE(_notices->takePendingTapRequestId(), std::nullopt);
    }

    // The platform is trimmed and lowercased, and a blank one drops the event. For the environment
    // only "sandbox" survives, after trimming and regardless of case; other values, the empty one
    // included, become "prod". So " OHOS " with "SANDBOX " gives "ohos/sandbox", and "development"
    // gives "ohos/prod".
    void pushTokenEventsAreNormalised_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("expected"); // platform/env, or "ignored"
        QTest::newRow("sandbox in capitals") << " OHOS " << "SANDBOX " << "ohos/sandbox";
        QTest::newRow("other env") << "ohos" << "development" << "ohos/prod";
        QTest::newRow("no env") << "ohos" << "" << "ohos/prod";
        QTest::newRow("no platform") << "  " << "prod" << "ignored";
    }
    void pushTokenEventsAreNormalised()
    {
        QFETCH(QString, platform);
        QFETCH(QString, env);
        QFETCH(QString, expected);
        useSystem(QStringLiteral("ohos"));
        waitForTask(_notices->handleNativeCall(tokenCall(platform, QStringLiteral(" tok-1 "), env)));
        const std::optional<AiPushTokenEvent> event = _notices->lastPushToken();
        // A dropped event leaves no token at all, rather than one with an empty platform. The
        // service is new for each row, so nothing can be left from the row before.
        if (expected == QLatin1String("ignored")) {
            QVERIFY(!event);
            return;
        }
        QVERIFY(event);
        QCOMPARE(event->platform + QLatin1Char('/') + event->pushEnv, expected);
        QCOMPARE(event->deviceToken, QStringLiteral("tok-1"));
        QCOMPARE(event->deviceName, QStringLiteral("Mate 60"));
    }

    // One upload per token, client, environment and language; withdrawn at log-out.
    void tokensUploadOnceAndAreWithdrawn()
    {
        useSystem(QStringLiteral("ohos"));
        FakeServer server;
        QVERIFY(server.start());
        const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        auto client = server.createSignedInClient(alice);
        const QString path = QStringLiteral("/api/ai-auth/push-tokens");

        // Binding asks the native side to register, but there is no token yet, so the POST has to
        // wait for the token event.
        waitForTask(_coordinator->bind(client));
        QVERIFY(_host->methods().contains(QStringLiteral("registerRemotePush")));
        QVERIFY(server.requestsTo("POST", path).isEmpty());
        waitForTask(_notices->handleNativeCall(tokenCall(QStringLiteral("ohos"), QStringLiteral("tok-1"), QStringLiteral("prod"))));
        // The upload is started by the event but is not part of the task awaited above, so the
        // test polls for it.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("POST", path).size(), 1, 5000);
        // The request reaches the server before the coordinator has handled the answer. Without
        // waiting for the key, the repeated event below could meet an upload still in flight, and
        // the count of 1 would prove nothing about the key.
        QTRY_VERIFY_WITH_TIMEOUT(_coordinator->lastUploadedKey().has_value(), 5000);
        waitForTask(_notices->handleNativeCall(tokenCall(QStringLiteral("ohos"), QStringLiteral("tok-1"), QStringLiteral("prod"))));
        waitForTask(_coordinator->syncIfBound());
        QCOMPARE(server.requestsTo("POST", path).size(), 1);

        // The language is part of the key, so the same token is sent again. The server still holds
        // one entry, now with "zh", since the second upload replaces the first.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        waitForTask(_coordinator->syncIfBound());
        QCOMPARE(server.requestsTo("POST", path).size(), 2);
        QCOMPARE(server.ai().user(alice).pushTokens.size(), 1);
        QCOMPARE(server.ai().user(alice).pushTokens[0].locale, QStringLiteral("zh"));

        // The listener's stop forgets the client but keeps the upload.
        _coordinator->unbind();
        // No client is bound, so the sync has nowhere to send to.
        waitForTask(_coordinator->syncIfBound());
        QCOMPARE(server.requestsTo("POST", path).size(), 2);
        QVERIFY(_coordinator->lastUploadedKey());

        // The client is passed in, so the withdrawal works after unbind. It removes the server's
        // entry and forgets the key.
        waitForTask(_coordinator->unregisterCurrentToken(client));
        QCOMPARE(server.requestsTo("DELETE", path).size(), 1);
        QVERIFY(server.ai().user(alice).pushTokens.isEmpty());
        QCOMPARE(_coordinator->lastUploadedKey(), std::nullopt);
    }

    // An unreachable server holds the log-out back for the time-out only, and never fails it.
    void withdrawalGivesUpAfterItsTimeout()
    {
        useSystem(QStringLiteral("ohos"));
        // Lives outside the inner block so that it can still count the signal after server and
        // client are gone.
        QSignalSpy withdrawalOver(_coordinator.get(), &AiPushTokenCoordinator::_unregisterSettled);
        {
            FakeServer server;
            QVERIFY(server.start());
            const qint64 alice = server.state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
            auto client = server.createSignedInClient(alice);
            waitForTask(_notices->handleNativeCall(tokenCall(QStringLiteral("ohos"), QStringLiteral("tok-1"), QStringLiteral("prod"))));
            FakeFault hang;
            hang.hang = true;
            // The DELETE is received, as the count below shows, but never answered, so only the
            // time-out can end the wait.
            server.addFault("DELETE", QStringLiteral("/api/ai-auth/push-tokens"), hang);
            QElapsedTimer clock;
            clock.start();
            waitForTask(_coordinator->unregisterCurrentToken(client)); // the reported token, never uploaded
            // The lower bound shows that the call really waited for the hanging request instead of
            // returning at once.
            QVERIFY(clock.elapsed() >= 1900);
            QCOMPARE(server.requestsTo("DELETE", QStringLiteral("/api/ai-auth/push-tokens")).size(), 1);
            // The task is finished while its request is still open, so the settled signal must not
            // have come yet. It follows when the block ends and the server is destroyed.
            QCOMPARE(withdrawalOver.size(), 0);
        }
        // The abandoned request still runs; with the server gone it ends, and its network
        // objects go before the process does (left to exit, they crashed it now and then).
        QTRY_COMPARE(withdrawalOver.size(), 1);
    }
};

QTEST_GUILESS_MAIN(AiLocalNotificationServiceTest)
#include "ai_local_notification_service_test.moc"
