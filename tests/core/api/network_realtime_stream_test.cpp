// The event stream over the network, end to end against the TLS fake server.
#include "core/api/api_client.h"
#include "core/api/network_realtime_stream.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "support/event_loop_drain.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"
#include "support/fake_timer_queue.h"
#include "support/task_waiter.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

// Each test gets its own server from init(), while clients and spies are locals of the test. Those
// locals are gone before cleanup() takes the server down.
class NetworkRealtimeStreamTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    // Set by init() and read by makeSignedInClient(), so two clients made in one test belong to
    // the same account and can see each other's changes.
    qint64 _userId = 0;

    // Each call has its own empty credential store and its own client id. The server issues the
    // token for that id, so the client is created first and signed in second. Needs init() to have
    // set _server and _userId.
    std::shared_ptr<ApiClient> makeSignedInClient()
    {
        ApiClientOptions options;
        options.baseUrl = _server->baseUrl();
        options.caCertificates = _server->caCertificates();
        options.store = std::make_shared<FakeCredentialStore>();
        auto api = TaskWaiter::wait(ApiClient::create(options));
        api->setAuthTokenSync(_server->signIn(_userId, api->clientId()));
        return api;
    }

    // Real timers, shortened so the watchdog and the reconnect table fit in a test.
    static UnifiedRealtimeClient::Dependencies scaledTimers(int divisor)
    {
        UnifiedRealtimeClient::Dependencies deps;
        // The divisor is captured by value because the factory is called long after scaledTimers()
        // has returned. With a divisor of 100, a delay of 300 ms becomes 3 ms; the floor of 1 ms
        // keeps a short delay from being rounded down to zero.
        deps.timers = [divisor](std::chrono::milliseconds delay, std::function<void()> callback) -> std::unique_ptr<QObject> {
            auto timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            // The timer is also the context object of its callback, so destroying the returned
            // object cancels the call. The caller must keep that object for as long as it wants
            // the timer to run.
            QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(callback));
            // The connect time-out stays real: a TLS handshake on a busy machine may be slow.
            timer->start(delay == UnifiedRealtimeClient::connectTimeout ? delay : std::max<std::chrono::milliseconds>(delay / divisor, 1ms));
            return timer;
        };
        return deps;
    }

    // Counts requests made since init(), closed streams included, so a reconnect shows as one
    // more.
    int streamRequests() const { return static_cast<int>(_server->requestsTo("GET", QStringLiteral("/api/events/stream")).size()); }

    static Json record(const char* issuer)
    {
        return Json{{"issuer", issuer}, {"account", "a@example.com"}, {"secret", "JBFHX9CSUMMI2IFV"}};
    }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    }

    void cleanup()
    {
        // The server goes first, then the process-wide locale override that init() set is lifted,
        // so it does not reach past this test.
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void receivesReadyAndOtherDevicesChanges()
    {
        auto thisDevice = makeSignedInClient();
        auto otherDevice = makeSignedInClient();
        QVERIFY(thisDevice->clientId() != otherDevice->clientId());

        UnifiedRealtimeClient client;
        QSignalSpy ready(&client, &UnifiedRealtimeClient::readyReceived);
        QSignalSpy vault(&client, &UnifiedRealtimeClient::vaultChanged);
        client.retain(thisDevice);
        // The writes further down wait for this event, so the stream is known to be open before
        // there is anything to report.
        QTRY_COMPARE(ready.count(), 1);
        QVERIFY(client.isConnected());
        const auto request = _server->lastRequest("GET", QStringLiteral("/api/events/stream"));
        QVERIFY(request);
        QCOMPARE(request->header("accept"), std::optional<QByteArray>("text/event-stream"));
        QCOMPARE(request->clientId(), thisDevice->clientId());

        // This device's own write comes back on the stream and is dropped; the other's is not.
        TaskWaiter::wait(thisDevice->post(QStringLiteral("/api/totp"), record("Own")));
        const Json created = TaskWaiter::wait(otherDevice->post(QStringLiteral("/api/totp"), record("Other")));
        QTRY_COMPARE(vault.count(), 1);
        const auto event = vault.at(0).at(0).value<UnifiedVaultChangedEvent>();
        QCOMPARE(event.op, QStringLiteral("upsert"));
        QCOMPARE(event.originClientId, std::optional<QString>(otherDevice->clientId()));
        QCOMPARE(event.recordId, std::optional<qint64>(created["data"]["id"].get<qint64>()));
        // The own write took the version from 0 to 1 and the other device's from 1 to 2. These
        // numbers show that the server did record the dropped write.
        QCOMPARE(event.prevSyncVersion, 1);
        QCOMPARE(event.syncVersion, 2);
        // The stream keeps the server's order: the own write's event came before the other's.
        EventLoopDrain::run();
        QCOMPARE(vault.count(), 1);
        QCOMPARE(streamRequests(), 1);

        client.release();
        QVERIFY(!client.isRunning());
        // The client is stopped as soon as release() returns, but the server learns of the closed
        // connection over the network, hence the wait.
        QTRY_COMPARE(_server->openStreamCount(), 0);
    }

    void unauthorizedStops()
    {
        auto api = makeSignedInClient();
        api->setAuthTokenSync(QStringLiteral("revoked-token"));
        FakeTimerQueue timers;
        // Only the timers are replaced; the stream still goes over the network. The fake clock
        // stands still until advance(), so no time-out can fire while the real answer is awaited.
        UnifiedRealtimeClient client({.timers = timers.factory()});
        client.retain(api);
        QTRY_VERIFY(!client.isRunning());
        // No retry is scheduled, and none starts however long one waits.
        QCOMPARE(timers.pendingCount(), 0);
        // Twice the last delay of the table is longer than any retry the table could have
        // scheduled.
        timers.advance(UnifiedRealtimeClient::reconnectDelays.back() * 2);
        QVERIFY(!client.isRunning());
        QCOMPARE(streamRequests(), 1);
        // Being refused stops the stream but does not give back the reference taken by retain().
        QCOMPARE(client.refCount(), 1);
    }

    void stalledStreamIsReopenedByWatchdog()
    {
        _server->setStreamMode(FakeServer::StreamMode::stall);
        UnifiedRealtimeClient client(scaledTimers(100)); // watchdog 450 ms, first retry 10 ms
        QSignalSpy ready(&client, &UnifiedRealtimeClient::readyReceived);
        client.retain(makeSignedInClient());
        QTRY_VERIFY(client.isConnected());
        // The client counts as connected once the answer is in, although a stalled stream has sent
        // no ready event. The mode is switched back before the watchdog fires, so that the second
        // request gets a normal stream.
        QCOMPARE(streamRequests(), 1);
        _server->setStreamMode(FakeServer::StreamMode::normal);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 5000);
        QCOMPARE(streamRequests(), 2);
    }

    void closedStreamReconnects()
    {
        _server->setStreamMode(FakeServer::StreamMode::closeAfterReady);
        // The default timers are used here, so the reconnect delay passes in real time.
        UnifiedRealtimeClient client;
        QSignalSpy ready(&client, &UnifiedRealtimeClient::readyReceived);
        client.retain(makeSignedInClient());
        QTRY_COMPARE(ready.count(), 1);
        // The connection carried a line, so the next one follows after 300 ms.
        QTRY_COMPARE_WITH_TIMEOUT(streamRequests(), 2, 3000);
        QTRY_COMPARE(ready.count(), 2);
        // The server still closes each stream after ready, so without this the client would go on
        // reconnecting.
        client.stop();
    }
};

QTEST_GUILESS_MAIN(NetworkRealtimeStreamTest)
#include "network_realtime_stream_test.moc"
