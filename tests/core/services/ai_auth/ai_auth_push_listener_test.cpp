#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/ai_auth/ai_auth_api_service.h"
#include "core/services/ai_auth/ai_auth_push_listener.h"
#include "core/services/ai_auth/ai_local_notification_service.h"
#include "core/services/bridges/method_channel.h"
#include "support/event_loop_drain.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QSignalSpy>
#include <QTest>

namespace {

QStringList idsOf(const QList<AiAuthRequestInfo>& list)
{
    QStringList ids;
    for (const AiAuthRequestInfo& request : list)
        ids.append(request.id);
    return ids;
}

} // namespace

// The listener over the fake server's real event stream: requests raised by an agent, decided
// on another device, and events written by hand for gaps.
class AiAuthPushListenerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    std::shared_ptr<ApiClient> _client;
    std::unique_ptr<UnifiedRealtimeClient> _realtime;
    std::unique_ptr<MethodChannel> _channel;
    std::unique_ptr<AiLocalNotificationService> _notices;
    std::unique_ptr<AiPushTokenCoordinator> _pushTokens;
    std::unique_ptr<AiAuthPushListener> _listener;
    QList<QList<AiAuthRequestInfo>> _emitted;
    QList<UnifiedAiChangedEvent> _forwarded;
    qint64 _alice = 0;
    qint64 _agent = 0;

    QString raise(const QString& domain, std::optional<QString> id = std::nullopt)
    {
        FakeAiAuthServer::RequestSpec spec;
        spec.targetDomain = domain;
        spec.scopes = {QStringLiteral("password")};
        spec.ephemeralPubKey = QStringLiteral("BAAA");
        spec.id = std::move(id);
        return _server->ai().raiseRequest(_alice, _agent, spec).value();
    }
    int pendingFetches() const { return int(_server->requestsTo("GET", QStringLiteral("/api/ai-auth/pending")).size()); }
    void publishAi(const Json& data) { _server->publishEvent(_alice, "ai_changed", data); }
    // Started, the stream open and the first fetch done.
    bool startAndSettle()
    {
        QSignalSpy ready(_realtime.get(), &UnifiedRealtimeClient::readyReceived);
        _listener->retain(_client);
        // The ready event has come, and with it the fetch it causes.
        const bool started =
            QTest::qWaitFor([&] { return _server->openStreamCount() == 1 && !ready.isEmpty(); }, 10000);
        EventLoopDrain::run();
        return started && QTest::qWaitFor([this] { return !_emitted.isEmpty() && !_listener->isFetching(); }, 10000);
    }
    // Lets events in flight arrive and the listener's own fetches end.
    void settle()
    {
        // Real loopback I/O: an event the server sent is not observable until it arrives.
        QTest::qWait(150);
        QTRY_VERIFY_WITH_TIMEOUT(!_listener->isFetching(), 10000);
        EventLoopDrain::run();
    }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _server->setKeepAliveInterval(0);
        _alice = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _client = _server->createSignedInClient(_alice);
        _agent = _server->ai().addAgent(_alice, QStringLiteral("Cursor"), {QStringLiteral("password")});
        _realtime = std::make_unique<UnifiedRealtimeClient>();
        _channel = std::make_unique<MethodChannel>(QStringLiteral("test/ai_notifications"));
        _notices = std::make_unique<AiLocalNotificationService>(*_channel);
        _pushTokens = std::make_unique<AiPushTokenCoordinator>(_notices.get());
        _listener = std::make_unique<AiAuthPushListener>(*_realtime, *_notices, *_pushTokens);
        _emitted.clear();
        _forwarded.clear();
        connect(_listener.get(), &AiAuthPushListener::pendingChanged, this,
                [this](const QList<AiAuthRequestInfo>& list) { _emitted.append(list); });
        connect(_listener.get(), &AiAuthPushListener::aiMetadataChanged, this,
                [this](const UnifiedAiChangedEvent& event) { _forwarded.append(event); });
    }
    void cleanup()
    {
        if (_listener && _listener->isStarted())
            _listener->stop();
        if (_listener)
            QTRY_VERIFY_WITH_TIMEOUT(!_listener->isFetching(), 10000);
        // Real loopback I/O: event handlers may still wait on a single-request fetch, which
        // nothing outside the listener can see.
        QTest::qWait(300);
        _listener.reset();
        _pushTokens.reset();
        _notices.reset();
        _channel.reset();
        _realtime.reset();
        _client.reset();
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // "ai_changed" events keep the list current: a new request comes in, a decision on
    // another device takes it out, agent and settings changes are forwarded.
    // Answering a caller from the kept list leaves that list as it was.
    void checkNowKeepsTheLastList()
    {
        const QString early = raise(QStringLiteral("early.com"));
        QVERIFY(startAndSettle());
        QCOMPARE(idsOf(_listener->lastPending()), QStringList{early});
        const QList<AiAuthRequestInfo> answered = waitForTask(_listener->checkNow(nullptr));
        QCOMPARE(idsOf(answered), QStringList{early});
        QCOMPARE(idsOf(_listener->lastPending()), QStringList{early});
    }

    void eventsTurnIntoAnUpdatedPendingList()
    {
        const QString early = raise(QStringLiteral("early.com"));
        QVERIFY(startAndSettle());
        QCOMPARE(idsOf(_emitted.last()), QStringList{early});
        QCOMPARE(_listener->lastAiVersion(), 1); // from the ready event

        // The server answers the single request in upper case: a full fetch follows.
        const int before = pendingFetches();
        const QString first = raise(QStringLiteral("github.com"));
        QTRY_COMPARE_WITH_TIMEOUT(idsOf(_listener->lastPending()), (QStringList{first, early}), 10000);
        settle();
        QCOMPARE(pendingFetches(), before + 1);

        // In lower case the request is put in front without a full fetch.
        _server->ai().lowerCaseSingleStatus = true;
        const QString second = raise(QStringLiteral("gitlab.com"));
        QTRY_COMPARE_WITH_TIMEOUT(idsOf(_listener->lastPending()), (QStringList{second, first, early}), 10000);
        settle();
        QCOMPARE(pendingFetches(), before + 1);
        QVERIFY(_forwarded.isEmpty()); // new requests are not forwarded

        // A decision on another device.
        auto phone = _server->createSignedInClient(_alice);
        waitForTask(AiAuthApiService(phone).submitDecision(QStringLiteral("REJECT"), first));
        QTRY_COMPARE_WITH_TIMEOUT(idsOf(_listener->lastPending()), (QStringList{second, early}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(_forwarded.size(), 1, 10000);
        QCOMPARE(_forwarded[0].op, QStringLiteral("request_decided"));
        QCOMPARE(_forwarded[0].requestId, first);

        // Settings and agents: forwarded, list untouched.
        const int emittedBefore = int(_emitted.size());
        waitForTask(AiAuthApiService(phone).setGlobalFrozen(true));
        QTRY_COMPARE_WITH_TIMEOUT(_forwarded.size(), 2, 10000);
        QCOMPARE(_forwarded[1].op, QStringLiteral("settings_changed"));
        settle();
        QCOMPARE(int(_emitted.size()), emittedBefore);
        QCOMPARE(pendingFetches(), before + 1);
        QCOMPARE(_listener->lastAiVersion(), _server->state().user(_alice)->aiUpdatedAt);
    }

    // Our own decisions never come back as events: the stream drops them.
    void ownDecisionsAreNotEchoed()
    {
        const QString id = raise(QStringLiteral("a.com"));
        QVERIFY(startAndSettle());
        waitForTask(AiAuthApiService(_client).submitDecision(QStringLiteral("REJECT"), id));
        settle();
        QVERIFY(_forwarded.isEmpty());
        QCOMPARE(idsOf(_listener->lastPending()), QStringList{id}); // until the screen asks again
        QVERIFY(waitForTask(_listener->checkNow(_client)).isEmpty());
    }

    // A gap between the event's previous version and ours fetches the whole list, then the
    // event is forwarded, whatever its operation.
    void aGapInVersionsFetchesTheWholeList()
    {
        _server->ai().lowerCaseSingleStatus = true;
        raise(QStringLiteral("a.com"));
        raise(QStringLiteral("b.com"));
        QVERIFY(startAndSettle());
        QCOMPARE(_listener->lastAiVersion(), 2);
        const int before = pendingFetches();

        publishAi(Json{{"op", "request_created"}, {"requestId", "req_1"}, {"prevSyncVersion", 5}, {"syncVersion", 6}});
        QTRY_COMPARE_WITH_TIMEOUT(_forwarded.size(), 1, 10000);
        QCOMPARE(pendingFetches(), before + 1);
        QCOMPARE(_forwarded[0].op, QStringLiteral("request_created"));
        QCOMPARE(_listener->lastAiVersion(), 6);
        QVERIFY(_server->requestsTo("GET", QStringLiteral("/api/ai-auth/requests/req_1")).isEmpty());

        // In step again: a repeat of a listed request moves it to the front, once.
        publishAi(Json{{"op", "request_created"}, {"requestId", "req_1"}, {"prevSyncVersion", 6}, {"syncVersion", 7}});
        QTRY_COMPARE_WITH_TIMEOUT(idsOf(_listener->lastPending()), (QStringList{QStringLiteral("req_1"), QStringLiteral("req_2")}), 10000);
        settle();
        QCOMPARE(pendingFetches(), before + 1);

        // A request the server no longer knows falls back to a full fetch.
        publishAi(Json{{"op", "request_created"}, {"requestId", "gone"}, {"prevSyncVersion", 7}, {"syncVersion", 8}});
        QTRY_COMPARE_WITH_TIMEOUT(pendingFetches(), before + 2, 10000);
        settle();

        // Without a request id, or with an unknown op: nothing at all.
        const int emitted = int(_emitted.size());
        publishAi(Json{{"op", "request_decided"}, {"prevSyncVersion", 8}, {"syncVersion", 9}});
        publishAi(Json{{"op", "something_new"}, {"prevSyncVersion", 9}, {"syncVersion", 10}});
        settle();
        QCOMPARE(int(_emitted.size()), emitted);
        QCOMPARE(_forwarded.size(), 1);
        QCOMPARE(pendingFetches(), before + 2);
    }

    // The ready event of each new connection fetches only when something may be waiting.
    void readyEventsFetchOnlyWhenNeeded()
    {
        const QString old = raise(QStringLiteral("old.com"));
        _server->ai().expireRequest(_alice, old);
        QVERIFY(startAndSettle());
        QVERIFY(_listener->lastPending().isEmpty());
        QCOMPARE(_listener->lastAiVersion(), 2);
        const int before = pendingFetches();

        _server->closeStreams(); // a reconnect: nothing pending, version unchanged
        QTRY_COMPARE_WITH_TIMEOUT(_server->openStreamCount(), 1, 10000);
        settle();
        QCOMPARE(pendingFetches(), before);

        // Changes while the stream is down (their events are lost): the next ready is ahead.
        _server->closeStreams();
        const QString missed = raise(QStringLiteral("missed.com"));
        _server->ai().expireRequest(_alice, missed);
        QTRY_COMPARE_WITH_TIMEOUT(pendingFetches(), before + 1, 10000);
        QCOMPARE(_listener->lastAiVersion(), 4);
    }

    // No holder, no listening; holders are counted; the last release stops everything.
    void holdersStartAndStopTheListener()
    {
        auto signedOut = _server->createClient();
        _listener->retain(signedOut);
        QCOMPARE(_listener->holderCount(), 1);
        QVERIFY(!_listener->isStarted());
        QCOMPARE(_realtime->refCount(), 0);
        _listener->release();
        QCOMPARE(_listener->holderCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(_emitted.size(), 1, 5000); // stop still empties the screens
        QVERIFY(_emitted[0].isEmpty());
        QVERIFY(_server->requests().isEmpty());

        raise(QStringLiteral("a.com"));
        _listener->retain(_client);
        _listener->retain(_client);
        QVERIFY(_listener->isStarted());
        QCOMPARE(_realtime->refCount(), 1); // one stream hold however many screens
        QTRY_COMPARE_WITH_TIMEOUT(_listener->lastPending().size(), 1, 10000);
        settle();
        _listener->release();
        QVERIFY(_listener->isStarted());
        _listener->release();
        QVERIFY(!_listener->isStarted());
        QCOMPARE(_realtime->refCount(), 0);
        QVERIFY(!_realtime->isRunning());
        QVERIFY(_listener->lastPending().isEmpty());
        QCOMPARE(_listener->lastAiVersion(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(_server->openStreamCount(), 0, 10000);
        QVERIFY(_emitted.last().isEmpty());

        // Stopped: events reach nobody.
        const int fetches = pendingFetches();
        raise(QStringLiteral("b.com"));
        settle();
        QCOMPARE(pendingFetches(), fetches);
    }

    // Signing out: the screens let go once the token is gone, which stops the stream, and a
    // tokenless client fetches nothing.
    void signingOutStopsTheListener()
    {
        raise(QStringLiteral("a.com"));
        QVERIFY(startAndSettle());
        QCOMPARE(_listener->lastPending().size(), 1);
        waitForTask(_client->clearSession());
        const int fetches = pendingFetches();
        QCOMPARE(waitForTask(_listener->checkNow(_client)).size(), 1); // the last list, no request
        QCOMPARE(pendingFetches(), fetches);
        // Handing the list out keeps it: a second caller gets it too.
        QCOMPARE(_listener->lastPending().size(), 1);
        QCOMPARE(waitForTask(_listener->checkNow(_client)).size(), 1);
        _listener->release();
        QVERIFY(!_listener->isStarted());
        QVERIFY(!_realtime->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!_emitted.isEmpty() && _emitted.last().isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(_server->openStreamCount(), 0, 10000);
    }

    // One fetch at a time; a fetch outlives a stop; a failed fetch keeps the list.
    void fetchesAreSingleFlightAndSurviveStop()
    {
        raise(QStringLiteral("a.com"));
        raise(QStringLiteral("b.com"));
        QVERIFY(startAndSettle());
        settle();
        QCOMPARE(_listener->lastPending().size(), 2);

        FakeFault slow;
        slow.delayMs = 300;
        slow.times = 1;
        _server->addFault("GET", QStringLiteral("/api/ai-auth/pending"), slow);
        const int fetches = pendingFetches();
        auto first = _listener->checkNow(_client);
        QVERIFY(_listener->isFetching());
        QCOMPARE(waitForTask(_listener->checkNow(_client)).size(), 2); // at once: the current list
        QCOMPARE(_listener->lastPending().size(), 2);
        _listener->stop();
        QCOMPARE(waitForTask(std::move(first)).size(), 2);
        QCOMPARE(pendingFetches(), fetches + 1);
        QTRY_COMPARE_WITH_TIMEOUT(_emitted.last().size(), 2, 5000); // after stop's empty list
        QVERIFY(_emitted[_emitted.size() - 2].isEmpty());

        _server->failNext(QStringLiteral("/api/ai-auth/pending"), 503);
        const int emitted = int(_emitted.size());
        QCOMPARE(waitForTask(_listener->checkNow(_client)).size(), 2);
        EventLoopDrain::run();
        for (int i = emitted; i < int(_emitted.size()); ++i)
            QCOMPARE(_emitted[i].size(), 2); // a failure never empties the screens
        QCOMPARE(_listener->lastPending().size(), 2);
        QVERIFY(!_listener->isFetching());
    }
};

QTEST_GUILESS_MAIN(AiAuthPushListenerTest)
#include "ai_auth_push_listener_test.moc"
