/*
 * Drives ApiClient against a FakeServer and a FakeCredentialStore, and checks three sides of each
 * exchange: what the server received, what the caller gets back and what is left in the store.
 * Most tests build a client with makeClient, queue a FakeFault that scripts the answer for a path,
 * then send the request and turn its coroutine into a plain result with waitForTask or failureOf.
 * Faults have to be queued before the request they are meant for. The language is shared by the
 * whole process, so init sets English before a test, some tests switch it midway, and cleanup
 * removes the override.
 */
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "support/event_loop_drain.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTcpServer>
#include <QFloat16>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs the task to its end and turns a thrown ApiException into a value, so that a test can look
// at message and status. An empty result means the request succeeded; its answer is thrown away.
// Exceptions of another type are not caught here.
std::optional<ApiException> failureOf(QCoro::Task<Json> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Qt Test runs init and cleanup around each data row as well as around each plain test, so rows
// share no server, user or recorded requests. A slot whose name ends in _data only fills the table
// for the slot of the same name without that ending.
class ApiClientTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    // The id of alice in the current server's state, set anew by init. Tests need it to open a
    // session on the server side and to look up her account and records there.
    qint64 _userId = 0;

    // Builds a client that knows the fake server's address and trusts its certificates. Without a
    // store it gets a new one, so it starts signed out with a client id of its own; handing the
    // same store to two calls plays an app that is started again. The client is returned only once
    // its creation has finished, so the stored id and token can be checked at once.
    std::shared_ptr<ApiClient> makeClient(std::shared_ptr<FakeCredentialStore> store = {},
                                          std::chrono::milliseconds connectTimeout = 30s)
    {
        ApiClientOptions options;
        options.baseUrl = _server->baseUrl();
        options.caCertificates = _server->caCertificates();
        options.store = store ? store : std::make_shared<FakeCredentialStore>();
        options.connectTimeout = connectTimeout;
        return waitForTask(ApiClient::create(options));
    }

    // Takes effect for clients that already exist: tests switch the language between two requests
    // of one client and expect the second message in the new language.
    static void setLanguage(const QString& language) { AppLocaleState::setOverrideLocale(language); }

private slots:
    // If the server does not start, the failed check here keeps Qt Test from running the test
    // itself. The name alice and the password pw are repeated in the tests that sign in or check
    // that the account is unchanged.
    void init()
    {
        setLanguage(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _userId = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("13800138000"));
    }
    // Also runs after a failed test, so a test that stopped while the language was Chinese does
    // not pass it on to the next one.
    void cleanup()
    {
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void baseAddressRules_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // accepted address, or the error message
        QTest::addColumn<bool>("accepted");
        QTest::newRow("trailing slashes") << " https://api.example.com/v1/// " << "https://api.example.com/v1" << true;
        QTest::newRow("http") << "http://api.example.com" << "Insecure non-HTTPS server URL rejected: http://api.example.com"
                              << false;
        // The loopback address gets no exception from the HTTPS rule. The slash after the port is
        // gone in the message.
        QTest::newRow("loopback http") << "http://127.0.0.1:8080/"
                                       << "Insecure non-HTTPS server URL rejected: http://127.0.0.1:8080" << false;
        // Trimming the blanks leaves "/", and dropping the trailing slash leaves nothing, hence
        // the message for an empty address.
        QTest::newRow("empty") << " / " << "Server base URL is empty" << false;
        QTest::newRow("no scheme") << "api.example.com" << "Invalid server base URL: api.example.com" << false;
        QTest::newRow("no host") << "https://" << "Invalid server base URL: https:" << false;
    }
    // Each branch first checks that the row expected it, so an address that is wrongly accepted
    // fails as surely as one wrongly refused. No client is needed, as normalizeBaseUrl is static.
    void baseAddressRules()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        QFETCH(bool, accepted);
        try {
            const QString normalized = ApiClient::normalizeBaseUrl(configured);
            QVERIFY(accepted);
            QCOMPARE(normalized, expected);
        } catch (const ApiException& error) {
            QVERIFY(!accepted);
            QCOMPARE(error.message(), expected);
            // No request was sent, so there is no HTTP status to report.
            QVERIFY(!error.statusCode());
        }
    }

    // The refusal comes from create itself, so the caller never holds a client that could send
    // anything over plain HTTP.
    void createRejectsAnInsecureAddress()
    {
        ApiClientOptions options;
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(_server->port());
        options.store = std::make_shared<FakeCredentialStore>();
        QVERIFY_THROWS_EXCEPTION(ApiException, waitForTask(ApiClient::create(options)));
    }

    // An empty address is no error for create, although normalizeBaseUrl refuses one: it gives an
    // offline client that still has a client id. Its requests fail with a message and no status,
    // and the last check shows that none of them reached the server.
    void withoutAnAddressEveryRequestFailsAtOnceInTheUsersLanguage()
    {
        ApiClientOptions options;
        options.baseUrl = QString();
        auto store = std::make_shared<FakeCredentialStore>();
        options.store = store;
        auto client = waitForTask(ApiClient::create(options));
        QVERIFY(client->isOffline());
        QVERIFY(!client->clientId().isEmpty());

        std::optional<ApiException> error = failureOf(client->get(QStringLiteral("/api/auth/me")));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("No server is configured. The app runs offline and keeps your data on this device."));
        // The client was made while the language was English; the Chinese text shows that the
        // message is chosen when the request fails, not when the client is created.
        setLanguage(QStringLiteral("zh"));
        error = failureOf(client->post(QStringLiteral("/api/totp"), Json::object()));
        QVERIFY(error);
        QVERIFY(error->message().contains(QStringLiteral("离线")));
        QVERIFY(!error->statusCode());
        // Signing out still works offline.
        waitForTask(client->setAuthToken(QStringLiteral("t")));
        waitForTask(client->clearSession());
        QVERIFY(!client->authToken());
        QVERIFY(_server->requests().isEmpty());
    }

    // An id is made on the first start, kept in the store and read back on later starts. Its form
    // is three lowercase letters, an underscore and 24 hex digits, which makes 3 + 1 + 24 = 28
    // characters.
    void clientIdIsMadeOnceAndSentEverywhere()
    {
        auto store = std::make_shared<FakeCredentialStore>();
        auto first = makeClient(store);
        const QString id = first->clientId();
        QCOMPARE(id.size(), 28);
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{3}_[0-9a-f]{24}$")).match(id).hasMatch());
        QCOMPARE(store->values.value(QString::fromLatin1(ApiClient::clientIdKey)), id);

        auto second = makeClient(store);
        QCOMPARE(second->clientId(), id);
        // A client with a store of its own finds no saved id and makes a new one.
        QVERIFY(makeClient()->clientId() != id);
    }

    // Sends a GET in English and a POST in Chinese through one client. The common headers must be
    // the same on both, the JSON content type included although the GET has no body, and no
    // Authorization may appear while the client has no token.
    void everyRequestCarriesTheStandardHeaders()
    {
        auto client = makeClient();
        waitForTask(client->get(QStringLiteral("/api/auth/captcha/config"), {{QStringLiteral("scene"), QStringLiteral("mobile")}}));
        setLanguage(QStringLiteral("zh"));
        // Only the request as sent matters here, so failureOf is used to accept success and
        // refusal alike.
        failureOf(client->post(QStringLiteral("/api/totp"), Json{{"name", "x"}}));

        const QList<FakeRequest> requests = _server->requests();
        QCOMPARE(requests.size(), 2);
        for (const FakeRequest& request : requests) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.header("X-App-Version"), QByteArray("3.3.0"));
            QCOMPARE(request.header("X-Vault-Encryption-Supported"), QByteArray("1"));
            QCOMPARE(request.header("X-Client-Id"), client->clientId().toUtf8());
            QCOMPARE(request.header("X-Client-Platform"), QByteArray("linux"));
            QVERIFY(!request.header("Authorization"));
        }
        // The requests are listed in the order they arrived: index 0 is the GET sent in English,
        // index 1 the POST sent after the switch. The header therefore follows the language at the
        // time of sending.
        QCOMPARE(requests[0].header("Accept-Language"), QByteArray("en-US,en;q=0.9,zh-CN;q=0.5"));
        QCOMPARE(requests[0].query.value(QStringLiteral("scene")), QStringLiteral("mobile"));
        QCOMPARE(requests[1].header("Accept-Language"), QByteArray("zh-CN,zh;q=0.9,en;q=0.8"));
        QCOMPARE(requests[1].json(), (Json{{"name", "x"}}));
    }

    // The places a token is taken from, in order of rank. data.token wins over both a top-level
    // token and the auth_token cookie, and the cookie counts when data.token is missing or blank.
    // An empty expected value means that the client must stay signed out.
    void tokenCapture_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<QString>("expected");
        QTest::newRow("data.token trimmed") << QByteArray(R"({"data": {"token": "  abc  "}})") << QByteArray() << "abc";
        QTest::newRow("top-level token") << QByteArray(R"({"token": "top"})") << QByteArray() << "top";
        QTest::newRow("data.token before token and cookie")
            << QByteArray(R"({"data": {"token": "inner"}, "token": "outer"})") << QByteArray("auth_token=cookie; Path=/")
            << "inner";
        // %2F is decoded to a slash while the plus stays a plus. Decoding by the rules for form
        // data would turn it into a space and spoil the token.
        QTest::newRow("cookie, percent-decoded, plus kept")
            << QByteArray(R"({"data": {}})") << QByteArray("auth_token=a%2Fb+c; Path=/; HttpOnly") << "a/b+c";
        QTest::newRow("blank data.token falls to the cookie")
            << QByteArray(R"({"data": {"token": "  "}})") << QByteArray("auth_token=fromcookie") << "fromcookie";
        // A number is not converted to text: only a string counts as a token.
        QTest::newRow("token of another kind ignored") << QByteArray(R"({"data": {"token": 5}})") << QByteArray() << "";
    }
    // Lets one scripted answer offer a token, then follows it through three places: the client's
    // memory, the store and the header of the next request.
    void tokenCapture()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, setCookie);
        QFETCH(QString, expected);
        auto store = std::make_shared<FakeCredentialStore>();
        auto client = makeClient(store);
        FakeFault answer;
        answer.body = body;
        if (!setCookie.isEmpty())
            answer.headers.append({"Set-Cookie", setCookie});
        answer.times = 1;
        _server->addFault("GET", QStringLiteral("/api/anything"), answer);
        waitForTask(client->get(QStringLiteral("/api/anything")));

        // Without a captured token there is nothing to look for in the store or in a later
        // request.
        if (expected.isEmpty()) {
            QVERIFY(!client->authToken());
            return;
        }
        QCOMPARE(client->authToken(), std::optional<QString>(expected));
        // Stored only in wrapped form, once the background write is done.
        const QString key = QString::fromLatin1(ApiClient::authTokenKey);
        // The token is in memory as soon as the request has ended, but the store is written
        // afterwards, so this check has to keep the event loop turning until the value appears.
        QTRY_VERIFY(store->values.contains(key));
        QVERIFY(store->values.value(key).startsWith(QStringLiteral("ls1:")));
        QCOMPARE(FakeCredentialStore::unwrap(store->values.value(key)), std::optional<QByteArray>(expected.toUtf8()));

        // The next request carries it, to the configured server.
        waitForTask(client->get(QStringLiteral("/api/auth/captcha/config")));
        QCOMPARE(_server->lastRequest("GET", QStringLiteral("/api/auth/captcha/config"))->header("Authorization"),
                 std::optional<QByteArray>("Bearer " + expected.toUtf8()));
    }

    // Two answers carry the same token. Wrapping it again would be a needless write to the store,
    // so the count of wraps must stay as it was after the first answer.
    void theSameTokenAgainChangesNothing()
    {
        auto store = std::make_shared<FakeCredentialStore>();
        auto client = makeClient(store);
        FakeFault answer;
        answer.body = QByteArray(R"({"data": {"token": "same"}})");
        _server->addFault("GET", QStringLiteral("/api/t"), answer);
        waitForTask(client->get(QStringLiteral("/api/t")));
        // The first write has to be finished before the count is taken, or its own wrap would be
        // mistaken for one caused by the second answer.
        QTRY_VERIFY(store->values.contains(QString::fromLatin1(ApiClient::authTokenKey)));
        const int wraps = store->wrapCalls;
        waitForTask(client->get(QStringLiteral("/api/t")));
        // Gives a background write the chance to run before the comparison; without this the test
        // would pass merely because it looked too early.
        EventLoopDrain::run();
        QCOMPARE(store->wrapCalls, wraps);
    }

    // failures is the number of 503 answers given before the path starts to succeed. A request
    // that may be repeated is sent twice at most: with two failures a GET gives up after the
    // second, though a good answer would follow. Of the POSTs, login and captcha are repeated,
    // while a create on /api/totp is sent once, since repeating it could make a second record.
    void retryTable_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("GET 503 twice") << QByteArray("GET") << "/api/totp" << 2 << 2 << false;
        QTest::newRow("GET 503 once") << QByteArray("GET") << "/api/totp" << 1 << 2 << true;
        QTest::newRow("POST /api/totp not retried") << QByteArray("POST") << "/api/totp" << 1 << 1 << false;
        QTest::newRow("POST login retried once") << QByteArray("POST") << "/api/auth/login" << 1 << 2 << true;
        QTest::newRow("POST captcha retried") << QByteArray("POST") << "/api/auth/captcha/verify" << 1 << 2 << true;
    }
    // Queues the failures first and the good answer after them; the server uses them in that
    // order, so the order of these two calls matters. The empty method lets the good answer serve
    // both GET and POST rows.
    void retryTable()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, failures);
        QFETCH(int, expectedRequests);
        QFETCH(bool, succeeds);
        auto client = makeClient();
        _server->failNext(path, 503, failures);
        FakeFault ok;
        ok.body = QByteArray(R"({"data": {}})");
        _server->addFault({}, path, ok);

        QElapsedTimer timer;
        timer.start();
        const std::optional<ApiException> error =
            failureOf(method == "GET" ? client->get(path) : client->post(path, Json{{"identifier", "alice"}}));
        // A mismatch ends the test here, so the status check below reads the error only when there
        // is one.
        QCOMPARE(!error, succeeds);
        const QList<FakeRequest> requests = _server->requestsTo(method, path);
        QCOMPARE(requests.size(), expectedRequests);
        if (!succeeds)
            QCOMPARE(error->statusCode(), std::optional<int>(503));
        if (expectedRequests == 2) {
            // Measured between the arrivals at the server. The lower bound fails a retry sent
            // without a pause, the upper one a pause that drags on.
            const qint64 gap = requests[0].receivedAt.msecsTo(requests[1].receivedAt);
            QVERIFY2(gap >= 550 && gap < 3000, qPrintable(QString::number(gap)));
            // The retry has to repeat the body of the first sending.
            QCOMPARE(requests[1].json(), requests[0].json());
        }
    }

    // Uses a GET because that is the kind of request a 503 would have repeated: the single request
    // can then only be due to the status 500.
    void only502To504AreTransient()
    {
        auto client = makeClient();
        _server->failNext(QStringLiteral("/api/totp"), 500, 1);
        QVERIFY(failureOf(client->get(QStringLiteral("/api/totp"))));
        QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/totp")).size(), 1);
    }

    // The first connection is dropped and the second request goes to the server's own handler.
    // That handler needs a live session, hence the sign-in before the request. The dropped request
    // is recorded too, so the count is two.
    void aDroppedConnectionIsRetriedForReads()
    {
        auto client = makeClient();
        FakeFault drop;
        drop.dropConnection = true;
        drop.times = 1;
        _server->addFault("GET", QStringLiteral("/api/auth/me"), drop);
        _server->signIn(_userId);
        waitForTask(client->setAuthToken(_server->signIn(_userId)));
        const Json answer = waitForTask(client->get(QStringLiteral("/api/auth/me")));
        QCOMPARE(answer["data"]["username"], Json("alice"));
        QCOMPARE(_server->requestsTo("GET", QStringLiteral("/api/auth/me")).size(), 2);
    }

    // The deletion is carried out and its answer lost; the network library sends it again by
    // itself, and the server refuses that second sending (the account's session went with it).
    // That refusal is not the answer to the user's request: it is reported as no answer.
    void aRefusalOfTheLibrarysOwnSecondSendingIsNoAnswer()
    {
        auto client = makeClient();
        waitForTask(client->setAuthToken(_server->signIn(_userId)));
        FakeFault lost;
        // dropAnswer lets the handler do its work and loses only the reply, whereas
        // dropConnection, used in other tests, loses the request before it is handled.
        lost.dropAnswer = true;
        lost.times = 1;
        _server->addFault("POST", QStringLiteral("/api/auth/account/delete"), lost);
        const std::optional<ApiException> failure =
            failureOf(client->post(QStringLiteral("/api/auth/account/delete"), Json{{"password", "pw"}}));
        QVERIFY(failure);
        // Whether a second sending happens is up to the Qt in use. With a single sending there is
        // no refusal to tell apart, so the rest is skipped.
        const qsizetype sent = _server->requestsTo("POST", QStringLiteral("/api/auth/account/delete")).size();
        if (sent < 2)
            QSKIP("this Qt does not send the request again");
        // The server did answer the second sending, but passing on that status would tell the user
        // that the deletion was refused although the account is gone, as the next check shows.
        QCOMPARE(failure->statusCode(), std::nullopt);
        QVERIFY(!_server->state().user(_userId));
    }

    // The first sending never reached the server (a stale connection, a proxy reset): the
    // network library sends the request again, and the refusal of that sending is the server's
    // answer to the request, as is one given at once. A followed redirect is no second sending.
    void aRefusalIsTheServersAnswerWhicheverSendingItHandled_data()
    {
        // The message column holds the server's own text, so a row passes only if the refusal
        // reaches the caller unchanged, whichever sending it belongs to.
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("firstDropped");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Two ways of answering times three requests make six rows; the ended session is added
        // once below, making seven.
        for (const bool dropped : {false, true}) {
            const char* how = dropped ? ", first sending dropped" : ", answered at once";
            QTest::addRow("deletion, wrong password%s", how) << "delete" << dropped << 403 << "Password is incorrect";
            QTest::addRow("password change, wrong old password%s", how)
                << "password" << dropped << 400 << "Old password is incorrect";
            QTest::addRow("redirected deletion, wrong password%s", how)
                << "redirect" << dropped << 403 << "Password is incorrect";
        }
        // Only a 401 to a second sending is in doubt: one to the redirect's target is the answer.
        QTest::addRow("redirected deletion, session ended")
            << "redirect, session ended" << false << 401 << "Unauthorized";
    }
    void aRefusalIsTheServersAnswerWhicheverSendingItHandled()
    {
        QFETCH(QString, request);
        QFETCH(bool, firstDropped);
        QFETCH(int, status);
        QFETCH(QString, message);
        auto client = makeClient();
        const QString token = _server->signIn(_userId);
        // The token is revoked on the server only. The client is still given it and sends it, so
        // the refusal comes from the server.
        if (request.endsWith(QLatin1String("session ended")))
            _server->state().revokeToken(token);
        waitForTask(client->setAuthToken(token));
        const QString deletion = QStringLiteral("/api/auth/account/delete");
        const QString change = QStringLiteral("/api/auth/password/change");
        const QString moved = QStringLiteral("/api/auth/account/remove");
        // The path whose handler gives the final answer. In the redirect rows that is the
        // deletion, the target, and not the address the client posts to.
        const QString handler = request == QLatin1String("password") ? change : deletion;
        if (request.startsWith(QLatin1String("redirect"))) {
            FakeFault redirect;
            // A 307 keeps the method and the body, so the wrong password arrives at the target as
            // a POST.
            redirect.status = 307;
            redirect.body = QByteArray();
            redirect.headers.append({"Location", _server->baseUrl().toUtf8() + deletion.toUtf8()});
            _server->addFault("POST", moved, redirect);
        }
        // The drop is set on the final handler, so in a redirect row the redirect itself is
        // answered and the request that follows it is the one lost.
        if (firstDropped) {
            FakeFault drop;
            drop.dropConnection = true;
            drop.times = 1;
            _server->addFault("POST", handler, drop);
        }

        std::optional<ApiException> failure;
        if (request == QLatin1String("password"))
            failure = failureOf(client->post(change, Json{{"oldPassword", "wrong"}, {"newPassword", "new-pw"}}));
        else
            failure = failureOf(client->post(request.startsWith(QLatin1String("redirect")) ? moved : deletion,
                                             Json{{"password", "wrong"}}));
        QVERIFY(failure);
        // Only requests to the final handler are counted. A redirect adds none, since the request
        // it answers went to another path; a dropped first sending adds one.
        QCOMPARE(_server->requestsTo("POST", handler).size(), firstDropped ? 2 : 1);
        QCOMPARE(failure->message(), message);
        QCOMPARE(failure->statusCode(), std::optional<int>(status));
        // The account must still be there with its old password: no sending, first or second, may
        // have deleted or changed anything. The check for the user also guards the access in the
        // next line.
        QVERIFY(_server->state().user(_userId));
        QCOMPARE(_server->state().user(_userId)->password, QStringLiteral("pw"));
    }

    // The server carried a create out and the connection closed unanswered: the network
    // library does not send it a second time by itself (that would make a second record), and
    // the caller learns that no answer came. A redirect still takes the create once.
    void aCreateIsSentOnceByTheLibrary_data()
    {
        // Both paths create records. The batch row sends an array of one record, so the counts
        // below hold for either path.
        QTest::addColumn<QString>("path");
        QTest::newRow("create") << QStringLiteral("/api/totp");
        QTest::newRow("batch") << QStringLiteral("/api/totp/batch");
    }
    void aCreateIsSentOnceByTheLibrary()
    {
        QFETCH(QString, path);
        const bool batch = path.endsWith(QLatin1String("batch"));
        const Json record{{"name", "alice"}, {"secret", "JBFHX9CSUMMI2IFV"}};
        const Json body = batch ? Json::array({record}) : record;
        auto client = makeClient();
        waitForTask(client->setAuthToken(_server->signIn(_userId)));
        FakeFault lost;
        lost.dropAnswer = true;
        lost.times = 1;
        _server->addFault("POST", path, lost);
        const std::optional<ApiException> failure = failureOf(client->post(path, body));
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), std::nullopt);
        QCOMPARE(_server->requestsTo("POST", path).size(), 1);
        // The record exists although the caller was told of a failure. A second sending would have
        // left two.
        QCOMPARE(_server->state().records(_userId).size(), 1);

        FakeFault moved;
        moved.status = 307;
        moved.body = QByteArray();
        // Redirects the path to itself with a query added. Because the fault answers just once,
        // the request that follows reaches the real handler instead of being redirected again.
        moved.headers.append({"Location", _server->baseUrl().toUtf8() + path.toUtf8() + "?moved=1"});
        moved.times = 1;
        _server->addFault("POST", path, moved);
        waitForTask(client->post(path, body));
        // One request from the first part, one answered with the redirect and one that followed it
        // make three. Only the first and the last were handled, so there are two records.
        QCOMPARE(_server->requestsTo("POST", path).size(), 3);
        QCOMPARE(_server->state().records(_userId).size(), 2);
    }

    // The server accepts connections but leaves the TLS handshake hanging, so the connect timeout
    // has to cover the handshake too. No request ever arrives in this state, which is why accepted
    // connections are counted instead.
    void connectTimeoutRetriesOnlyRetryableRequests()
    {
        _server->setStallHandshakes(true);
        auto client = makeClient({}, 300ms);

        std::optional<ApiException> error = failureOf(client->post(QStringLiteral("/api/totp"), Json::object()));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Connection timed out. Please check your network and try again."));
        QVERIFY(!error->statusCode());
        // The create gives up after one connection, because it is not a request that may be
        // repeated.
        QCOMPARE(_server->acceptedConnections(), 1);

        setLanguage(QStringLiteral("zh"));
        error = failureOf(client->post(QStringLiteral("/api/auth/login"), Json::object()));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("网络连接超时，请检查网络后重试"));
        // The count runs on from the first part: one connection for the create plus two for the
        // login, which is tried again once.
        QCOMPARE(_server->acceptedConnections(), 3);
    }

    // The answer takes 1200 ms, four times the connect timeout of 300 ms. It must still arrive, so
    // that timeout may not go on running once the connection stands.
    void aSlowAnswerIsNotATimeout()
    {
        auto client = makeClient({}, 300ms);
        FakeFault slow;
        slow.delayMs = 1200;
        slow.body = QByteArray(R"({"data": "late"})");
        _server->addFault("GET", QStringLiteral("/api/slow"), slow);
        const Json answer = waitForTask(client->get(QStringLiteral("/api/slow")));
        QCOMPARE(answer["data"], Json("late"));
    }

    // An error text from the server is passed on as it is, even with its surrounding blanks and
    // whatever the user's language. If the text is missing, blank or no string, or the body is no
    // JSON object, a general sentence with the status is used in the user's language.
    void errorTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server error text unchanged")
            << 400 << QByteArray(R"({"error": " Phone number is invalid ", "code": "BAD_PHONE"})") << "en"
            << " Phone number is invalid ";
        QTest::newRow("server error text in zh") << 409 << QByteArray(R"({"error": "记录冲突"})") << "zh" << "记录冲突";
        QTest::newRow("bare 500 en") << 500 << QByteArray() << "en" << "Server returned error (500). Please try again later.";
        QTest::newRow("bare 500 zh") << 500 << QByteArray() << "zh" << "服务器响应异常 (500)，请稍后重试";
        QTest::newRow("list body") << 500 << QByteArray(R"(["error"])") << "en"
                                   << "Server returned error (500). Please try again later.";
        QTest::newRow("non-JSON body") << 500 << QByteArray("<html>oops</html>") << "zh" << "服务器响应异常 (500)，请稍后重试";
        QTest::newRow("blank error text") << 401 << QByteArray(R"({"error": "  "})") << "en"
                                          << "Server returned error (401). Please try again later.";
        QTest::newRow("error of another kind") << 403 << QByteArray(R"({"error": {"msg": "x"}})") << "en"
                                               << "Server returned error (403). Please try again later.";
        // A success status is not enough: a list, plain text or an empty body is reported as a
        // failure. This message is the same in both languages, as the next row shows.
        QTest::newRow("2xx list body") << 200 << QByteArray(R"([1, 2])") << "en" << "Unexpected response payload";
        QTest::newRow("2xx non-JSON body") << 200 << QByteArray("hello") << "zh" << "Unexpected response payload";
        QTest::newRow("2xx empty body") << 204 << QByteArray() << "en" << "Unexpected response payload";
    }
    // The create path is used because it is not retried, so the scripted answer is the one that
    // gets reported.
    void errorTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        setLanguage(language);
        auto client = makeClient();
        FakeFault fault;
        fault.status = status;
        fault.body = body;
        _server->addFault("POST", QStringLiteral("/api/totp"), fault);
        const std::optional<ApiException> error = failureOf(client->post(QStringLiteral("/api/totp"), Json::object()));
        QVERIFY(error);
        QCOMPARE(error->message(), expected);
        // Holds for the 2xx rows as well: the exception carries the status 200 or 204 although the
        // failure lies in the body.
        QCOMPARE(error->statusCode(), std::optional<int>(status));
    }

    void transportFailuresInBothLanguages_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("connection refused") << "refused"
                                            << "Unable to connect to the server. Please check your network connection."
                                            << "无法连接到服务器，请检查网络连接";
        QTest::newRow("untrusted certificate") << "certificate"
                                               << "SSL certificate verification failed. Please check your system date and network."
                                               << "安全证书验证失败，请检查系统时间与网络环境";
    }
    // Sets up its options by hand, because each case spoils one thing that makeClient gets right:
    // the address or the trusted certificates. Neither failure has a status, as no HTTP answer was
    // received.
    void transportFailuresInBothLanguages()
    {
        QFETCH(QString, failure);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        ApiClientOptions options;
        options.store = std::make_shared<FakeCredentialStore>();
        if (failure == QLatin1String("refused")) {
            // Port 0 lets the system pick a free port. The number has to be read before the socket
            // is closed; after that nothing listens there and a connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            options.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
            options.caCertificates = _server->caCertificates();
        } else {
            options.baseUrl = _server->baseUrl();
            // The address is right, but the only authority trusted did not sign the server's
            // certificate, so the handshake fails.
            options.caCertificates = {TestTlsAuthority::makeUnrelatedCa()};
        }
        auto client = waitForTask(ApiClient::create(options));
        std::optional<ApiException> error = failureOf(client->post(QStringLiteral("/api/totp"), Json::object()));
        QVERIFY(error);
        QCOMPARE(error->message(), en);
        QVERIFY(!error->statusCode());
        setLanguage(QStringLiteral("zh"));
        error = failureOf(client->post(QStringLiteral("/api/totp"), Json::object()));
        QVERIFY(error);
        QCOMPARE(error->message(), zh);
        // Nothing reached the server over an untrusted connection.
        QVERIFY(_server->requests().isEmpty());
    }

    // Follows two redirects with a signed-in client. The one within the server's own address must
    // still carry the token, or the account's name could not come back; the one to another host
    // must not be followed at all.
    void theTokenNeverFollowsARedirectToAnotherHost()
    {
        auto client = makeClient();
        waitForTask(client->setAuthToken(_server->signIn(_userId)));

        FakeFault sameOrigin;
        sameOrigin.status = 302;
        sameOrigin.body = QByteArray();
        sameOrigin.headers.append({"Location", _server->baseUrl().toUtf8() + "/api/auth/me"});
        _server->addFault("GET", QStringLiteral("/api/me-old"), sameOrigin);
        const Json me = waitForTask(client->get(QStringLiteral("/api/me-old")));
        QCOMPARE(me["data"]["username"], Json("alice"));

        FakeFault elsewhere;
        elsewhere.status = 302;
        elsewhere.body = QByteArray();
        // localhost is a different host name from the one in the base address, but the port is the
        // fake server's. A followed redirect would therefore be recorded there, which gives the
        // empty list below its meaning.
        elsewhere.headers.append({"Location", QStringLiteral("https://localhost:%1/api/steal").arg(_server->port()).toUtf8()});
        _server->addFault("GET", QStringLiteral("/api/moved"), elsewhere);
        const std::optional<ApiException> error = failureOf(client->get(QStringLiteral("/api/moved")));
        QVERIFY(error);
        // The caller gets the redirect itself as a failure, with its status.
        QCOMPARE(error->statusCode(), std::optional<int>(302));
        QVERIFY(_server->requestsTo({}, QStringLiteral("/api/steal")).isEmpty());
    }

    // Here the write to the store is part of the awaited call, so the store can be checked at
    // once, unlike after a token captured from an answer. The token is trimmed before it is kept.
    void tokenStorage()
    {
        auto store = std::make_shared<FakeCredentialStore>();
        auto client = makeClient(store);
        const QString key = QString::fromLatin1(ApiClient::authTokenKey);

        waitForTask(client->setAuthToken(QStringLiteral("  secret-token ")));
        QCOMPARE(client->authToken(), std::optional<QString>(QStringLiteral("secret-token")));
        QCOMPARE(FakeCredentialStore::unwrap(store->values.value(key)), std::optional<QByteArray>("secret-token"));
        QVERIFY(!store->values.value(key).contains(QStringLiteral("secret-token")));

        // A later start reads it back.
        QCOMPARE(makeClient(store)->authToken(), std::optional<QString>(QStringLiteral("secret-token")));

        // No wrapping: the token lives in memory only, never in the clear at rest.
        store->canWrap = false;
        waitForTask(client->setAuthToken(QStringLiteral("memory-only")));
        QCOMPARE(client->authToken(), std::optional<QString>(QStringLiteral("memory-only")));
        // The earlier wrapped token has to be removed as well; if it stayed, the next start would
        // sign in with "secret-token" again.
        QVERIFY(!store->values.contains(key));

        waitForTask(client->setAuthToken(std::nullopt));
        QVERIFY(!client->authToken());
    }

    // A stored value without a wrapping prefix is taken as a plain token: trimmed, usable at once
    // and replaced by its wrapped form in the background, hence the waiting check.
    void aPlainLegacyTokenIsUsedAndRewrapped()
    {
        auto store = std::make_shared<FakeCredentialStore>();
        const QString key = QString::fromLatin1(ApiClient::authTokenKey);
        store->values.insert(key, QStringLiteral(" legacy-plain "));
        auto client = makeClient(store);
        QCOMPARE(client->authToken(), std::optional<QString>(QStringLiteral("legacy-plain")));
        QTRY_VERIFY(store->values.value(key).startsWith(QStringLiteral("ls1:")));
        QCOMPARE(FakeCredentialStore::unwrap(store->values.value(key)), std::optional<QByteArray>("legacy-plain"));

        // A host that cannot wrap: the plain value is removed rather than kept.
        auto noWrap = std::make_shared<FakeCredentialStore>();
        noWrap->canWrap = false;
        noWrap->values.insert(key, QStringLiteral("legacy-plain"));
        // The token still serves this run. The client is a temporary that the test no longer holds
        // when it waits for the removal, so the removal must not depend on the caller keeping it.
        QCOMPARE(makeClient(noWrap)->authToken(), std::optional<QString>(QStringLiteral("legacy-plain")));
        QTRY_VERIFY(!noWrap->values.contains(key));
    }

    // Neither value may make the creation of a client fail or be sent as a token. The first has a
    // prefix other than the one the store writes, and is not mistaken for a plain token.
    void anUnreadableStoredTokenMeansSignedOut()
    {
        auto store = std::make_shared<FakeCredentialStore>();
        const QString key = QString::fromLatin1(ApiClient::authTokenKey);
        store->values.insert(key, QStringLiteral("dp1:not-ours"));
        QVERIFY(!makeClient(store)->authToken());
        // Wrapped correctly, but the bytes inside are not valid UTF-8, so no token text can be
        // made of them.
        store->values.insert(key, FakeCredentialStore::wrap(QByteArray("\xff\xfe", 2)));
        QVERIFY(!makeClient(store)->authToken());
    }

    // Sets two tokens without letting the event loop turn in between, so both background writes
    // are pending together. Whatever order they finish in, the store must end up with the later
    // token.
    void aLaterTokenIsNeverOverwrittenByAnEarlierOne()
    {
        auto store = std::make_shared<FakeCredentialStore>();
        auto client = makeClient(store);
        client->setAuthTokenSync(QStringLiteral("first"));
        client->setAuthTokenSync(QStringLiteral("second"));
        EventLoopDrain::run();
        QCOMPARE(FakeCredentialStore::unwrap(store->values.value(QString::fromLatin1(ApiClient::authTokenKey))),
                 std::optional<QByteArray>("second"));
        // A blank token counts as none. The stored value is checked without turning the event loop
        // first, so it must be gone when the call returns.
        client->setAuthTokenSync(QStringLiteral("  "));
        QVERIFY(!client->authToken());
        QVERIFY(!store->values.contains(QString::fromLatin1(ApiClient::authTokenKey)));
    }

    // Signing in leaves two proofs of identity, the token and the server's cookie. Clearing only
    // one would let the next request go out as the old user.
    void clearSessionDropsCookiesAndToken()
    {
        auto store = std::make_shared<FakeCredentialStore>();
        auto client = makeClient(store);
        waitForTask(client->post(QStringLiteral("/api/auth/login"),
                                    Json{{"identifier", "alice"}, {"password", "pw"}}));
        QVERIFY(client->authToken());
        waitForTask(client->get(QStringLiteral("/api/auth/me")));
        // Shows that the cookie really was being sent; without this, its absence later would prove
        // nothing.
        QVERIFY(_server->lastRequest("GET", QStringLiteral("/api/auth/me"))->header("Cookie")->contains("auth_token="));

        waitForTask(client->clearSession());
        QVERIFY(!client->authToken());
        QTRY_VERIFY(!store->values.contains(QString::fromLatin1(ApiClient::authTokenKey)));
        // The request is expected to fail, but the server records its headers all the same, and
        // those are what the last checks read.
        QVERIFY(failureOf(client->get(QStringLiteral("/api/auth/me"))));
        const FakeRequest after = *_server->lastRequest("GET", QStringLiteral("/api/auth/me"));
        QVERIFY(!after.header("Cookie"));
        QVERIFY(!after.header("Authorization"));
    }
};

// Starts a QCoreApplication, which gives the tests an event loop for network and timers without
// needing a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(ApiClientTest)
#include "api_client_test.moc"
