/*
 * Checks the event-stream client's connecting, retrying, line reading and event parsing without a
 * network or real waiting. Each test takes a reference with retain() or starts the client, plays
 * the server through the last fake stream the opener handed out, and moves a fake clock by hand.
 * State is then read from the client, from the delays still pending in the timer queue and from
 * the number of streams opened. Events are delivered from the event loop, so a test must call
 * deliver() after send() before it looks at a signal spy. The parseFrame() tests need none of this
 * and call the static parser directly.
 */
#include "core/api/api_client.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "support/fake_credential_store.h"
#include "support/fake_realtime_stream.h"
#include "support/fake_timer_queue.h"
#include "support/nested_json.h"
#include "support/task_waiter.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// parseFrame_data() has a column of this type, and Qt Test stores and fetches columns through the
// meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Turns delays into plain millisecond counts, so that they can be compared with a literal list and
// printed when they differ.
QList<qint64> toCounts(const std::vector<Ms>& delays)
{
    QList<qint64> counts;
    for (const Ms delay : delays)
        counts.append(delay.count());
    return counts;
}

} // namespace

class UnifiedRealtimeClientTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeTimerQueue> _timers;
    // Declared before _client, which holds a plain pointer to it; members are destroyed in reverse
    // order, so the client goes first even if cleanup() does not run.
    std::unique_ptr<FakeRealtimeStreamOpener> _opener;
    std::unique_ptr<UnifiedRealtimeClient> _client;

    // An empty token leaves the client signed out, which startConditions() relies on. The host
    // only has to show up in the request URL, since the streams come from the fake opener.
    static std::shared_ptr<ApiClient> makeApi(const QString& token = QStringLiteral("tok-1"))
    {
        ApiClientOptions options;
        options.baseUrl = QStringLiteral("https://127.0.0.1:9");
        options.store = std::make_shared<FakeCredentialStore>();
        auto api = TaskWaiter::wait(ApiClient::create(options));
        if (!token.isEmpty())
            api->setAuthTokenSync(token);
        return api;
    }

    // The stream of the latest attempt. It may be null once the client has dropped that stream, so
    // tests that look at it after a close check for null first.
    FakeRealtimeStream* stream() const { return _opener->last(); }

    // Answers 200 on the current stream.
    void open200()
    {
        QVERIFY(stream());
        stream()->respond(200);
        QVERIFY(_client->isConnected());
    }

    // Runs the deliveries the client has queued. Without it the spies stay empty even though the
    // lines have been read.
    void deliver() { QCoreApplication::processEvents(); }

private slots:
    void init()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _timers = std::make_unique<FakeTimerQueue>();
        _opener = std::make_unique<FakeRealtimeStreamOpener>();
        UnifiedRealtimeClient::Dependencies deps;
        deps.timers = _timers->factory();
        // Captures a plain pointer, so the opener has to outlive the client.
        deps.openStream = [opener = _opener.get()](const RealtimeStreamRequest& request) { return opener->open(request); };
        _client = std::make_unique<UnifiedRealtimeClient>(std::move(deps));
    }

    void cleanup()
    {
        // The client goes first because it still uses the opener and the timers; resetting those
        // earlier would leave it with dangling pointers.
        _client.reset();
        _opener.reset();
        _timers.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void requestCarriesTokenAndClientId()
    {
        auto api = makeApi(QStringLiteral("tok-abc"));
        _client->retain(api);
        QVERIFY(_client->isRunning());
        // retain() starts the attempt at once, without a turn of the event loop: the request is
        // already there to be examined.
        QVERIFY(_client->isConnecting());
        QCOMPARE(_opener->openedCount(), 1);
        QCOMPARE(stream()->request().url, QUrl(QStringLiteral("https://127.0.0.1:9/api/events/stream")));
        QCOMPARE(stream()->header("Authorization"), QByteArray("Bearer tok-abc"));
        QCOMPARE(stream()->header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(stream()->header("X-Client-Id"), api->clientId().toUtf8());
    }

    // Failures before any line: 1, 2, 5, 15, then every 30 seconds.
    void delayTable_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("network error") << "error";
        QTest::newRow("503 answer") << "503";
        // A proxy or a rate limiter answers 403 too; only a 401 says the sign-in is over.
        QTest::newRow("403 answer") << "403";
        QTest::newRow("no answer within 10 s") << "timeout";
    }

    // Makes seven attempts fail in a row in the same way and records the delay after each. The
    // last table entry is expected three times, which shows that the delay stays at 30 s instead
    // of running off the end of the table.
    void delayTable()
    {
        QFETCH(QString, failure);
        QSignalSpy refused(_client.get(), &UnifiedRealtimeClient::refused);
        _client->retain(makeApi());
        QList<qint64> delays;
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(_opener->openedCount(), i + 1);
            if (failure == QLatin1String("error")) {
                stream()->end(QStringLiteral("Connection refused"));
            } else if (failure != QLatin1String("timeout")) {
                stream()->respond(failure.toInt());
            } else {
                _timers->advance(UnifiedRealtimeClient::connectTimeout);
                // A timed-out attempt must not leave its stream open; the stream may already be
                // deleted or only closed.
                QVERIFY(stream() == nullptr || stream()->isClosed());
            }
            QVERIFY(!_client->isConnecting());
            QVERIFY(_client->hasPendingReconnect());
            // Exactly one timer is left, the reconnect. A connect time-out still pending after a
            // failure would make it two.
            QCOMPARE(_timers->pendingCount(), 1);
            const Ms wait = _timers->untilNext();
            delays.append(wait.count());
            // Stops 1 ms short to show that the retry does not come early, then the last
            // millisecond opens the next stream. For the first round that is 999 ms and then 1 ms.
            _timers->advance(wait - 1ms);
            QCOMPARE(_opener->openedCount(), i + 1);
            _timers->advance(1ms);
        }
        QCOMPARE(delays, (QList<qint64>{1000, 2000, 5000, 15000, 30000, 30000, 30000}));
        // None of these failures may be reported as a refused sign-in, the 403 answer included.
        QCOMPARE(refused.count(), 0);
    }

    void answerWithoutLinesRetriesSlowlyAndLinesRetryFast()
    {
        _client->retain(makeApi());
        stream()->end(QStringLiteral("refused"));
        _timers->advance(1s);
        stream()->end(QStringLiteral("refused"));
        _timers->advance(2s);

        // A 200 answer resets the table; ending without a line is a slow retry from 1 s.
        open200();
        // Two failures had moved the table on, so the next delay would have been 5 s. The 200
        // answer alone puts it back, before any line has come.
        QCOMPARE(_client->reconnectAttempt(), 0);
        stream()->end();
        QCOMPARE(toCounts(_timers->pendingDelays()), QList<qint64>{1000});
        _timers->advance(1s);

        // A connection that carried a comment and dropped is retried after 300 ms ...
        open200();
        stream()->send(":\n");
        stream()->end(QStringLiteral("RemoteHostClosedError"));
        QCOMPARE(toCounts(_timers->pendingDelays()), QList<qint64>{300});
        _timers->advance(300ms);
        // Five streams so far: two refused, one that ended without a line, one that carried a
        // comment, and the quick retry.
        QCOMPARE(_opener->openedCount(), 5);
        // ... and when that retry fails, the table starts again at 1 s.
        stream()->end(QStringLiteral("refused"));
        QCOMPARE(toCounts(_timers->pendingDelays()), QList<qint64>{1000});
    }

    void watchdogClosesSilentConnection()
    {
        _client->retain(makeApi());
        open200();
        // One millisecond before the limit the connection must still stand, so the test pins the
        // exact time-out and not merely that there is one.
        _timers->advance(UnifiedRealtimeClient::watchdogTimeout - 1ms);
        QVERIFY(_client->isConnected());
        _timers->advance(1ms);
        QVERIFY(!_client->isConnected());
        QVERIFY(stream() == nullptr || stream()->isClosed());
        // The stream answered but carried no line, so the retry takes the first table delay and
        // not the quick 300 ms.
        QCOMPARE(toCounts(_timers->pendingDelays()), QList<qint64>{1000});
    }

    void keepAliveCommentsHoldConnectionAndMakeReconnectFast()
    {
        _client->retain(makeApi());
        open200();
        // Four rounds of 30 s make 120 s, well past the 45 s watchdog. The connection survives
        // only if each comment line starts the watchdog anew.
        for (int i = 0; i < 4; ++i) {
            _timers->advance(30s);
            stream()->send(": keep-alive\r\n");
        }
        // 44 s after the last comment the connection still stands, and one second later the
        // watchdog closes it. Since lines had arrived, the retry comes after 300 ms.
        _timers->advance(44s);
        QVERIFY(_client->isConnected());
        QCOMPARE(_opener->openedCount(), 1);
        _timers->advance(1s);
        QVERIFY(!_client->isConnected());
        QCOMPARE(toCounts(_timers->pendingDelays()), QList<qint64>{300});
    }

    // A refused sign-in (401) stops the stream and says so at once: its users end their session
    // instead of waiting for their next request to be refused.
    void refusedStopsWithoutRetry()
    {
        const int status = 401;
        auto api = makeApi();
        QSignalSpy refused(_client.get(), &UnifiedRealtimeClient::refused);
        _client->retain(api);
        stream()->respond(status);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toInt(), status);
        QVERIFY(!_client->isRunning());
        QVERIFY(!_client->hasPendingReconnect());
        QCOMPARE(_timers->pendingCount(), 0);
        // The user who called retain() still holds the reference; only the stream has stopped. A
        // later release() therefore stays balanced.
        QCOMPARE(_client->refCount(), 1);
        // Far longer than the longest table delay of 30 s, so a retry scheduled by mistake would
        // have opened a second stream.
        _timers->advance(10min);
        QCOMPARE(_opener->openedCount(), 1);

        // Stays off until a user starts it again.
        _client->ensureConnected(api);
        QVERIFY(_client->isRunning());
        QCOMPARE(_opener->openedCount(), 2);
    }

    void referenceCounting()
    {
        auto api = makeApi();
        _client->retain(api);
        // A second user only raises the count and shares the stream that is already there.
        _client->retain(api);
        QCOMPARE(_client->refCount(), 2);
        QCOMPARE(_opener->openedCount(), 1);
        open200();

        _client->release();
        QCOMPARE(_client->refCount(), 1);
        QVERIFY(_client->isConnected());
        // openCount() is the number of streams open now, openedCount() the number opened since
        // init(). The first must fall to 0 on the last release while the second stays at 1.
        QCOMPARE(_opener->openCount(), 1);

        _client->release();
        QCOMPARE(_client->refCount(), 0);
        QVERIFY(!_client->isRunning());
        QCOMPARE(_opener->openCount(), 0);
        QCOMPARE(_timers->pendingCount(), 0);

        // One release too many leaves the count at 0. If it went to -1, the next retain() would
        // only bring it back to 0.
        _client->release();
        QCOMPARE(_client->refCount(), 0);
        _timers->advance(1min);
        QCOMPARE(_opener->openedCount(), 1);
    }

    void startConditions()
    {
        // No token: nothing happens.
        auto signedOut = makeApi(QString());
        _client->start(signedOut);
        QVERIFY(!_client->isRunning());
        // The reference counts even though nothing could be started, so the user's later release()
        // has something to give back.
        _client->retain(signedOut);
        QVERIFY(!_client->isRunning());
        QCOMPARE(_client->refCount(), 1);
        QCOMPARE(_opener->openedCount(), 0);

        // ensureConnected while a reconnect is pending does nothing.
        auto api = makeApi();
        _client->ensureConnected(api);
        QCOMPARE(_opener->openedCount(), 1);
        stream()->end(QStringLiteral("refused"));
        QVERIFY(_client->hasPendingReconnect());
        _client->ensureConnected(api);
        // start() must respect the pending reconnect as well; otherwise any caller could cut the
        // delay short.
        _client->start(api);
        QCOMPARE(_opener->openedCount(), 1);

        // The token going away while running: retried on the table without connecting.
        api->setAuthTokenSync(QString());
        _timers->advance(1s);
        QCOMPARE(_opener->openedCount(), 1);
        // The refused attempt used up the 1 s entry. The attempt without a token counts as the
        // next failure, so the delay is 2 s although no stream was opened.
        QCOMPARE(toCounts(_timers->pendingDelays()), QList<qint64>{2000});
        api->setAuthTokenSync(QStringLiteral("tok-2"));
        _timers->advance(2s);
        QCOMPARE(_opener->openedCount(), 2);
        // The token is read anew for each attempt, so one set during the wait is used without
        // restarting the client.
        QCOMPARE(stream()->header("authorization"), QByteArray("Bearer tok-2"));
    }

    void stopDuringAttemptEndsItQuietly()
    {
        _client->retain(makeApi());
        // Stopping may delete the stream, and the guarded pointer then turns null instead of
        // dangling.
        QPointer<FakeRealtimeStream> pending = stream();
        _client->release();
        QVERIFY(!pending || pending->isClosed());
        QVERIFY(!_client->isConnecting());
        // A minute covers both the 10 s connect time-out and the longest retry delay, so neither
        // may have survived the release.
        _timers->advance(1min);
        QCOMPARE(_opener->openedCount(), 1);
        QCOMPARE(_timers->pendingCount(), 0);
    }

    void deliversEventsAndDropsOwnOrigin()
    {
        auto api = makeApi();
        _client->retain(api);
        open200();
        QSignalSpy ready(_client.get(), &UnifiedRealtimeClient::readyReceived);
        QSignalSpy vault(_client.get(), &UnifiedRealtimeClient::vaultChanged);
        QSignalSpy ai(_client.get(), &UnifiedRealtimeClient::aiChanged);

        const QByteArray own = api->clientId().toUtf8();
        // The fraction in aiUpdatedAt is cut off, not rounded: 3.9 is read as 3.
        stream()->send("event: ready\r\ndata: {\"vaultUpdatedAt\":12,\"aiUpdatedAt\":3.9,\"pendingAiCount\":2,\"serverTime\":1}\r\n\r\n");
        stream()->send("event: vault_changed\r\ndata: {\"op\":\"delete\",\"recordId\":5,\"prevSyncVersion\":7,"
                       "\"syncVersion\":8,\"originClientId\":\"" + own + "\"}\r\n");
        // No event line comes before this one. The name set earlier holds until an empty line, and
        // every data line is a frame of its own.
        stream()->send("data: {\"recordId\":6,\"prevSyncVersion\":8,\"syncVersion\":9,\"originClientId\":\"other\"}\r\n");
        // The text inside recordIds does not spoil the frame, whose recordId of 7 is still
        // delivered.
        stream()->send("data: {\"recordId\":7,\"recordIds\":[7,\"x\"]}\r\n\r\n");
        stream()->send("event: ai_changed\ndata: {\"requestId\":\"r1\",\"agentId\":4}\n\n");
        QVERIFY(ready.isEmpty()); // delivered from the event loop
        deliver();

        QCOMPARE(ready.count(), 1);
        const auto readyEvent = ready.at(0).at(0).value<UnifiedReadyEvent>();
        QCOMPARE(readyEvent.vaultUpdatedAt, 12);
        QCOMPARE(readyEvent.aiUpdatedAt, 3);
        QCOMPARE(readyEvent.pendingAiCount, 2);

        // The own-origin delete is dropped; the two others keep "vault_changed" as their name.
        QCOMPARE(vault.count(), 2);
        const auto first = vault.at(0).at(0).value<UnifiedVaultChangedEvent>();
        // The frame has no op, so this is the default for vault changes. It also shows that the
        // "delete" of the dropped frame does not carry over.
        QCOMPARE(first.op, QStringLiteral("upsert"));
        QCOMPARE(first.recordId, std::optional<qint64>(6));
        QCOMPARE(first.prevSyncVersion, 8);
        QCOMPARE(first.syncVersion, 9);
        QCOMPARE(first.originClientId, std::optional<QString>(QStringLiteral("other")));
        const auto second = vault.at(1).at(0).value<UnifiedVaultChangedEvent>();
        QCOMPARE(second.recordId, std::optional<qint64>(7));
        QVERIFY(!second.originClientId);

        QCOMPARE(ai.count(), 1);
        const auto aiEvent = ai.at(0).at(0).value<UnifiedAiChangedEvent>();
        // AI changes have a default of their own for a missing op.
        QCOMPARE(aiEvent.op, QStringLiteral("settings_changed"));
        QCOMPARE(aiEvent.requestId, std::optional<QString>(QStringLiteral("r1")));
    }

    void utf8CharacterSplitAcrossChunks()
    {
        _client->retain(makeApi());
        open200();
        QSignalSpy vault(_client.get(), &UnifiedRealtimeClient::vaultChanged);
        // "删除" (E5 88 A0, E9 99 A4) split inside both characters.
        stream()->send("event: vault_changed\ndata: {\"op\":\"\xE5\x88");
        stream()->send("\xA0\xE9");
        // The carriage return ends this chunk and its line feed comes alone in the next. The pair
        // must still count as one line end, and the frame must arrive once.
        stream()->send("\x99\xA4\"}\r");
        stream()->send("\n");
        deliver();
        QCOMPARE(vault.count(), 1);
        QCOMPARE(vault.at(0).at(0).value<UnifiedVaultChangedEvent>().op, QStringLiteral("删除"));
        QVERIFY(_client->isConnected());
    }

    void emptyLineForgetsEventName()
    {
        _client->retain(makeApi());
        open200();
        QSignalSpy vault(_client.get(), &UnifiedRealtimeClient::vaultChanged);
        // The second data line follows an empty line and so has no event name; it is ignored,
        // which leaves one event out of two data lines.
        stream()->send("event: vault_changed\ndata: {\"recordId\":1}\n\ndata: {\"recordId\":2}\n");
        deliver();
        QCOMPARE(vault.count(), 1);
    }

    void malformedFramesAreDroppedAndConnectionGoesOn()
    {
        _client->retain(makeApi());
        open200();
        QSignalSpy ready(_client.get(), &UnifiedRealtimeClient::readyReceived);
        QSignalSpy vault(_client.get(), &UnifiedRealtimeClient::vaultChanged);
        stream()->send("event: ready\ndata: {\"serverTime\":\"now\"}\n\n");
        // Three bad frames in a row: broken JSON, a list instead of an object, and a record id
        // given as text. None of them clears the event name, so the good frame sent next is still
        // a vault change.
        stream()->send("event: vault_changed\ndata: {not json\ndata: [1,2]\ndata: {\"recordId\":\"5\"}\n");
        stream()->send("data: {\"recordId\":9}\n");
        deliver();
        QCOMPARE(ready.count(), 0);
        QCOMPARE(vault.count(), 1);
        QCOMPARE(vault.at(0).at(0).value<UnifiedVaultChangedEvent>().recordId, std::optional<qint64>(9));
        QVERIFY(_client->isConnected());
    }

    void malformedUtf8EndsConnection()
    {
        _client->retain(makeApi());
        open200();
        QSignalSpy vault(_client.get(), &UnifiedRealtimeClient::vaultChanged);
        // The byte C0 can never occur in valid UTF-8. Unlike bad JSON, which costs one frame, this
        // ends the connection, but the complete frame before it is still delivered.
        stream()->send("event: vault_changed\ndata: {}\ndata: {\"op\":\"\xC0\xAF\"}\n");
        deliver();
        QCOMPARE(vault.count(), 1);
        QVERIFY(!_client->isConnected());
        // Lines had been read before the bad bytes, so this counts as a working connection that
        // dropped and is retried quickly.
        QCOMPARE(toCounts(_timers->pendingDelays()), QList<qint64>{300});
    }

    void listenerMayStopFromItsHandler()
    {
        auto api = makeApi();
        _client->retain(api);
        open200();
        int seen = 0;
        // The handler runs inside deliver() and releases the only reference after the first event.
        // The second event makes it release again at a count of 0, which must do no harm.
        connect(_client.get(), &UnifiedRealtimeClient::vaultChanged, this, [&] {
            ++seen;
            _client->release();
        });
        stream()->send("event: vault_changed\ndata: {\"recordId\":1}\ndata: {\"recordId\":2}\n");
        deliver();
        // Both frames had arrived before the stop; nothing is read after it.
        QCOMPARE(seen, 2);
        QVERIFY(!_client->isRunning());
    }

    void parseFrame_data()
    {
        // An empty optional stands for a data line with no event name before it, which is not the
        // same as an unknown name.
        QTest::addColumn<std::optional<QString>>("event");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expected"); // "none", "throws", or the kind of event

        const std::optional<QString> ready = QStringLiteral("ready");
        const std::optional<QString> vault = QStringLiteral("vault_changed");
        const std::optional<QString> ai = QStringLiteral("ai_changed");
        // Empty data is skipped rather than parsed as JSON, so it gives no event instead of an
        // exception.
        QTest::newRow("empty data") << vault << "" << "none";
        QTest::newRow("no event name") << std::optional<QString>() << "{}" << "none";
        QTest::newRow("unknown name") << std::optional<QString>(QStringLiteral("ping")) << "{}" << "none";
        // Valid JSON that is not an object gives no event. Only broken JSON or a field of the
        // wrong type throws.
        QTest::newRow("array") << vault << "[]" << "none";
        QTest::newRow("number") << ready << "5" << "none";
        QTest::newRow("not json") << vault << "{" << "throws";
        QTest::newRow("ready") << ready << "{}" << "ready";
        QTest::newRow("ready serverTime text") << ready << R"({"serverTime":"x"})" << "throws";
        QTest::newRow("ready count text") << ready << R"({"pendingAiCount":"2"})" << "throws";
        // A null op counts as missing and gets the default, and a fractional record id is
        // accepted.
        QTest::newRow("vault") << vault << R"({"op":null,"recordId":1.7})" << "vault";
        QTest::newRow("vault op number") << vault << R"({"op":1})" << "throws";
        QTest::newRow("vault recordId text") << vault << R"({"recordId":"5"})" << "throws";
        QTest::newRow("vault origin number") << vault << R"({"originClientId":5})" << "throws";
        // A recordIds that is not a list is passed over, whereas a recordId of the wrong type
        // throws.
        QTest::newRow("vault recordIds not a list") << vault << R"({"recordIds":"x"})" << "vault";
        QTest::newRow("ai") << ai << R"({"op":"request_created"})" << "ai";
        QTest::newRow("ai agentId text") << ai << R"({"agentId":"a"})" << "throws";
        QTest::newRow("ai requestId number") << ai << R"({"requestId":3})" << "throws";
        // Nesting deeper than the app reads is malformed, not a crash.
        QTest::newRow("200 levels") << vault << QString::fromLatin1(nestedJson(199)) << "vault";
        // The limit is exactly 200 levels. The row names count one level more than the argument,
        // so 199 still parses and 200 is the first to throw.
        QTest::newRow("201 levels") << vault << QString::fromLatin1(nestedJson(200)) << "throws";
        QTest::newRow("50,000 levels") << vault << QString::fromLatin1(nestedJson(50000)) << "throws";
        QTest::newRow("100,000 levels") << ai << QString::fromLatin1(nestedJson(100000)) << "throws";
    }

    void parseFrame()
    {
        QFETCH(std::optional<QString>, event);
        QFETCH(QString, data);
        QFETCH(QString, expected);
        if (expected == QLatin1String("throws")) {
            // The type matters: any other exception fails the row too.
            QVERIFY_THROWS_EXCEPTION(FormatException, UnifiedRealtimeClient::parseFrame(event, data));
            return;
        }
        const auto parsed = UnifiedRealtimeClient::parseFrame(event, data);
        if (expected == QLatin1String("none")) {
            QVERIFY(!parsed);
        } else if (expected == QLatin1String("ready")) {
            QVERIFY(parsed && std::holds_alternative<UnifiedReadyEvent>(*parsed));
        } else if (expected == QLatin1String("vault")) {
            QVERIFY(parsed && std::holds_alternative<UnifiedVaultChangedEvent>(*parsed));
            const auto& e = std::get<UnifiedVaultChangedEvent>(*parsed);
            // Every row that expects "vault" must come out with this op, so a new row that sets
            // another one needs a check of its own.
            QCOMPARE(e.op, QStringLiteral("upsert"));
        } else {
            QVERIFY(parsed && std::holds_alternative<UnifiedAiChangedEvent>(*parsed));
            // Likewise for the "ai" rows: the op in the data has to be this one.
            QCOMPARE(std::get<UnifiedAiChangedEvent>(*parsed).op, QStringLiteral("request_created"));
        }
    }
};

QTEST_GUILESS_MAIN(UnifiedRealtimeClientTest)
#include "unified_realtime_client_test.moc"
