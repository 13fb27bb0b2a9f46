/*
 * Starts a FakeServer with one user before each test and drops it afterwards, so sync versions
 * count from 0 in every test. The stream tests talk to it over real HTTP requests and poll the
 * replies while the event loop runs. The version test calls the server's state directly, with no
 * network in between. The network manager lives as long as the test object, so the stream tests
 * delete their replies themselves.
 */
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFloat16>
#include <QTest>

// The fake server's own promises that later tests rely on: the event stream and the
// version bookkeeping behind "changes" and "sync-check".
class FakeServerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    qint64 _alice = 0;
    QNetworkAccessManager _network;

    // Returns at once with the request still under way; the caller polls the reply and deletes it.
    // An empty token leaves the Authorization header out, which is how streamFaults provokes the
    // 401.
    QNetworkReply* openStream(const QString& token, const QByteArray& clientId)
    {
        QNetworkRequest request(QUrl(_server->baseUrl() + QStringLiteral("/api/events/stream")));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Only the server's own certificates count as authorities for this request, so the TLS
        // handshake can verify it without ignoring errors.
        ssl.setCaCertificates(_server->caCertificates());
        request.setSslConfiguration(ssl);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Accept", "text/event-stream");
        request.setRawHeader("X-Client-Id", clientId);
        return _network.get(request);
    }

private slots:
    void init()
    {
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _alice = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
    }
    void cleanup() { _server.reset(); }

    void streamSendsReadyChangesAndKeepAlives()
    {
        // Set before the stream opens and kept short, so a keep-alive arrives well within the
        // default timeout of QTRY_VERIFY.
        _server->setKeepAliveInterval(100);
        auto device = _server->createSignedInClient(_alice);
        QNetworkReply* stream = openStream(_server->signIn(_alice), "other-device");
        QByteArray received;
        // readAll() empties the reply, so the text is gathered here and each check searches
        // everything received so far.
        connect(stream, &QNetworkReply::readyRead, this, [&] { received += stream->readAll(); });
        QTRY_VERIFY(received.contains("event: ready\ndata: {\"vaultUpdatedAt\":0"));
        QCOMPARE(stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

        waitForTask(device->post(QStringLiteral("/api/totp"), Json{{"name", "x"}}));
        QTRY_VERIFY(received.contains("event: vault_changed\n"));
        // 27 is the length of the searched text: 20 characters for the event line, its newline and
        // 6 for "data: ". Cutting at the next newline leaves the JSON alone.
        const QByteArray line = received.mid(received.indexOf("event: vault_changed\ndata: ") + 27).split('\n').first();
        const Json event = Json::parse(line.toStdString());
        QCOMPARE(event["op"], Json("upsert"));
        // The user's first write moves the version from 0 to 1. The origin is the device that
        // posted, not "other-device", which holds the stream.
        QCOMPARE(event["prevSyncVersion"], Json(0));
        QCOMPARE(event["syncVersion"], Json(1));
        QCOMPARE(event["originClientId"], Json(device->clientId().toStdString()));
        // A line starting with a colon is a comment in the event stream format, so a keep-alive
        // carries no event.
        QTRY_VERIFY(received.contains(":\n\n"));
        QCOMPARE(_server->openStreamCount(), 1);
        _server->closeStreams();
        QTRY_VERIFY(stream->isFinished());
        delete stream;
    }

    void streamFaults()
    {
        QNetworkReply* rejected = openStream(QString(), "c");
        QTRY_VERIFY(rejected->isFinished());
        QCOMPARE(rejected->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        delete rejected;

        _server->setStreamMode(FakeServer::StreamMode::closeAfterReady);
        QNetworkReply* closing = openStream(_server->signIn(_alice), "c");
        QTRY_VERIFY(closing->isFinished());
        QVERIFY(closing->readAll().contains("event: ready"));
        delete closing;

        _server->setStreamMode(FakeServer::StreamMode::stall);
        _server->setKeepAliveInterval(50);
        QNetworkReply* stalled = openStream(_server->signIn(_alice), "c");
        // The stalled stream still answers with its status; waiting for it first makes the silence
        // below that of an open stream, not of a slow connection.
        QTRY_COMPARE(stalled->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // Silence can only be shown over time: four keep-alive intervals of the server's real timer.
        QTest::qWait(200);
        QVERIFY(stalled->readAll().isEmpty());
        QVERIFY(!stalled->isFinished());
        // A stalled stream does not end by itself, so the client has to break it off.
        stalled->abort();
        delete stalled;
    }

    void versionsAndTheDeletionLog()
    {
        FakeServerState& state = _server->state();
        FakeServerState::Change change;
        const qint64 a = JsonReader::parseId(state.createRecord(_alice, Json{{"name", "a"}})["id"]);
        const qint64 b = JsonReader::parseId(state.createRecord(_alice, Json{{"name", "b"}})["id"]);
        QVERIFY(a > 0 && b < 1000000000000LL);
        QVERIFY(state.deleteRecord(_alice, a, &change));
        // Creating a and b used versions 1 and 2, so the deletion goes from 2 to 3.
        QCOMPARE(change.prevSyncVersion, qint64(2));
        QCOMPARE(change.syncVersion, qint64(3));

        FakeServerState::User& user = *state.user(_alice);
        // Seen from version 1, b (version 2) is the one record to send and a (deleted at 3) the
        // one id to remove.
        Json delta = state.changesSince(user, 1);
        QCOMPARE(delta["isFullSnapshot"], Json(false));
        QCOMPARE(delta["records"].size(), std::size_t(1));
        QCOMPARE(delta["deletedIds"], Json::array({a}));
        QCOMPARE(delta["latestSyncVersion"], Json(3));
        QCOMPARE(state.syncCheck(user, 3)["hasUpdates"], Json(false));

        // With the horizon at 3, a client at version 1 is older than what the deletion log covers.
        // It gets a full snapshot, which needs no list of deleted ids.
        user.vault.deletionLogHorizon = 3;
        delta = state.changesSince(user, 1);
        QCOMPARE(delta["isFullSnapshot"], Json(true));
        QCOMPARE(delta["deletedIds"], Json::array());
    }
};

// The tests need an event loop for the network but no widgets, so they run without a display.
QTEST_GUILESS_MAIN(FakeServerTest)
#include "fake_server_test.moc"
