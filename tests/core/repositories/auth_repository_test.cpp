/*
 * Drives the account calls of AuthRepository against a fake server running in the test: sign-in,
 * SMS codes, captcha settings, registration, password changes, logout and account deletion. Each
 * test looks at three places that have to agree, namely the request the server received, the state
 * the server now holds, and the token kept by the client and its credential store. Broken answers
 * are produced by a fault that replaces one response. The fixture is built anew for each test, so
 * no session carries over from one to the next.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/auth_repository.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QNetworkCookieJar>
#include <QTcpServer>
#include <QFloat16>
#include <QTest>

namespace {

// Runs the task to its end and returns the ApiException it threw, or nothing when it succeeded.
// Another kind of exception passes through and fails the test. The result of a successful task is
// discarded.
template <typename T>
std::optional<ApiException> failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    return std::nullopt;
}

// The body is parsed and dumped again, so comparisons depend on keys, values and their order but
// not on the spacing that was sent.
QByteArray dump(const FakeRequest& request)
{
    return QByteArray::fromStdString(request.json().dump());
}

} // namespace

class AuthRepositoryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    std::shared_ptr<FakeCredentialStore> _store;
    std::shared_ptr<ApiClient> _client;
    std::unique_ptr<AuthRepository> _auth;
    // The id the fake server gave to alice in init(), compared with what the sign-in calls return.
    qint64 _alice = 0;

    // Replaces the body of the next answer on this path. With times set to 1 the fault is used up
    // by one request, so a test can queue a broken answer, look at the error and then queue
    // another or go on with the real handler.
    void answerOnce(const QString& path, const QByteArray& body)
    {
        FakeFault fault;
        fault.body = body;
        fault.times = 1;
        _server->addFault("", path, fault);
    }

private slots:
    void init()
    {
        // The error texts compared below are the English ones, so the locale is fixed instead of
        // being taken from the machine.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        // The password has outer spaces and one inside on purpose: a client that trimmed it could
        // not sign in.
        _alice = _server->state().addUser(QStringLiteral("alice"), QStringLiteral(" pass word "), QStringLiteral("13800138000"));
        _store = std::make_shared<FakeCredentialStore>();
        _client = _server->createClient(_store);
        _auth = std::make_unique<AuthRepository>(_client);
    }
    void cleanup()
    {
        // Taken down from the user to the used: the repository, then the client it calls through,
        // then the server that client connects to. The store stays until the next init() replaces
        // it.
        _auth.reset();
        _client.reset();
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void loginSendsTheTrimmedIdentifierAndStoresTheTokenWrapped()
    {
        // The identifier is typed with spaces around it and sent without them, while the password
        // goes out exactly as typed.
        const AuthUser user = waitForTask(_auth->login(QStringLiteral("  alice "), QStringLiteral(" pass word ")));
        QCOMPARE(user.username, QStringLiteral("alice"));
        QCOMPARE(user.id, _alice);
        QCOMPARE(dump(*_server->lastRequest("POST", QStringLiteral("/api/auth/login"))),
                 QByteArray(R"({"identifier":"alice","password":" pass word "})"));

        // The same token is held in three forms: plain in the client, as a session on the server,
        // and wrapped behind "ls1:" in the credential store. Unwrapping the stored text must give
        // back the client's token byte for byte.
        const std::optional<QString> token = _client->authToken();
        QVERIFY(token);
        QCOMPARE(_server->state().session(*token)->userId, _alice);
        const QString stored = _store->values.value(QString::fromLatin1(ApiClient::authTokenKey));
        QVERIFY(stored.startsWith(QStringLiteral("ls1:")));
        QCOMPARE(FakeCredentialStore::unwrap(stored), std::optional<QByteArray>(token->toUtf8()));

        // No credentials are passed here, so this also shows that the token from the login is sent
        // with later requests.
        const std::optional<AuthUser> me = waitForTask(_auth->getCurrentUser());
        QVERIFY(me);
        QCOMPARE(me->phone, std::optional<QString>(QStringLiteral("13800138000")));
    }

    void aRejectedSignInShowsTheServersText()
    {
        // The message and the 401 come from the server's answer, and a refused sign-in leaves no
        // token in the client.
        const std::optional<ApiException> error = failureOf(_auth->login(QStringLiteral("alice"), QStringLiteral("wrong")));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Invalid account or password"));
        QCOMPARE(error->statusCode(), std::optional<int>(401));
        QVERIFY(!_client->authToken());
    }

    // Three calls that end in a signed-in user, each with its own path and its own two error
    // texts. They share the test below because they must treat a broken answer in the same way.
    void signInAnswers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("invalid");
        QTest::addColumn<QString>("missingUser");
        QTest::newRow("login") << "login" << "/api/auth/login" << "Invalid login response"
                               << "Missing user payload in login response";
        QTest::newRow("sms") << "sms" << "/api/auth/sms/login" << "Invalid SMS login response"
                             << "Missing user payload in SMS login response";
        QTest::newRow("reset") << "reset" << "/api/auth/password/reset" << "Invalid reset password response"
                               << "Missing user payload in reset password response";
    }
    void signInAnswers()
    {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QString, invalid);
        QFETCH(QString, missingUser);
        // The arguments need not be valid, since a prepared answer stands ready before each call.
        const auto call = [&] {
            if (operation == QLatin1String("login"))
                return failureOf(_auth->login(QStringLiteral("alice"), QStringLiteral("x")));
            if (operation == QLatin1String("sms"))
                return failureOf(_auth->loginBySms(QStringLiteral("13800138000"), QStringLiteral("1")));
            return failureOf(_auth->resetPassword(QStringLiteral("13800138000"), QStringLiteral("1"), QStringLiteral("n")));
        };

        // A list where an object is expected. The error is raised while reading the answer, so it
        // has no status code, unlike the 401 of a refused sign-in.
        answerOnce(path, QByteArray(R"({"data": ["not", "an", "object"]})"));
        std::optional<ApiException> error = call();
        QVERIFY(error);
        QCOMPARE(error->message(), invalid);
        QVERIFY(!error->statusCode());

        // A token without a user: the token is kept, the sign-in fails.
        answerOnce(path, QByteArray(R"({"data": {"token": "  kept-token  "}})"));
        error = call();
        QVERIFY(error);
        QCOMPARE(error->message(), missingUser);
        // The token is trimmed before it is kept, and the client and the store must hold the same
        // text.
        QCOMPARE(_client->authToken(), std::optional<QString>(QStringLiteral("kept-token")));
        QCOMPARE(FakeCredentialStore::unwrap(_store->values.value(QString::fromLatin1(ApiClient::authTokenKey))),
                 std::optional<QByteArray>("kept-token"));
    }

    void smsFlow()
    {
        // The phone is trimmed, and without a captcha the key is still sent, with null as its
        // value.
        waitForTask(_auth->sendSmsCode(std::nullopt, QStringLiteral(" 13800138000 "), QStringLiteral("login")));
        QCOMPARE(dump(*_server->lastRequest("POST", QStringLiteral("/api/auth/sms/send"))),
                 QByteArray(R"({"phone":"13800138000","captcha":null,"captchaScene":"mobile","purpose":"login",)"
                            R"("platform":"linux","appVersion":"3.3.0"})"));
        // The code is read from the server's state, as no message is really sent. Phone and code
        // are then passed with stray spaces, and the sign-in must still succeed.
        const QString code = *_server->state().lastSmsCode(QStringLiteral("13800138000"));
        const AuthUser user = waitForTask(_auth->loginBySms(QStringLiteral("13800138000 "), QStringLiteral(" ") + code));
        QCOMPARE(user.id, _alice);
        QVERIFY(_client->authToken());

        CaptchaValidate captcha;
        captcha.captchaVerifyParam = QStringLiteral(" verified ");
        waitForTask(_auth->sendSmsCode(captcha, QStringLiteral("13900000000"), QStringLiteral("register")));
        const Json body = _server->lastRequest("POST", QStringLiteral("/api/auth/sms/send"))->json();
        // With a captcha the null is replaced by an object, and its parameter is trimmed from "
        // verified " to "verified".
        QCOMPARE(body["captcha"], (Json{{"captchaVerifyParam", "verified"}}));
        QCOMPARE(body["purpose"], Json("register"));
    }

    void captchaConfig()
    {
        // The scene travels in the query string, not in a body, because this is a GET.
        const std::optional<CaptchaConfig> config = waitForTask(_auth->getCaptchaConfig());
        QVERIFY(config);
        QVERIFY(config->supportsWebViewFlow());
        const FakeRequest request = *_server->lastRequest("GET", QStringLiteral("/api/auth/captcha/config"));
        QCOMPARE(request.rawQuery, QStringLiteral("scene=mobile"));

        // For these two reads an answer without a usable object means "none" and gives an empty
        // optional. The sign-in calls throw in the same situation.
        answerOnce(QStringLiteral("/api/auth/captcha/config"), QByteArray(R"({"data": "none"})"));
        QVERIFY(!waitForTask(_auth->getCaptchaConfig()));
        answerOnce(QStringLiteral("/api/auth/me"), QByteArray(R"({"data": null})"));
        QVERIFY(!waitForTask(_auth->getCurrentUser()));
    }

    void registration()
    {
        waitForTask(_auth->sendSmsCode(std::nullopt, QStringLiteral("13900000000"), QStringLiteral("register")));
        const QString code = *_server->state().lastSmsCode(QStringLiteral("13900000000"));
        // Phone and code lose their spaces and the password keeps them, both in the request and in
        // what the server stores.
        const RegisterResult result =
            waitForTask(_auth->registerByPhone(QStringLiteral(" 13900000000"), code + QStringLiteral(" "), QStringLiteral(" pw ")));
        QVERIFY(result.userId && *result.userId > 0);
        QCOMPARE(dump(*_server->lastRequest("POST", QStringLiteral("/api/auth/sms/register"))),
                 QByteArray(R"({"phone":"13900000000","code":")" + code.toUtf8() + R"(","password":" pw "})"));
        QCOMPARE(_server->state().userByPhone(QStringLiteral("13900000000"))->password, QStringLiteral(" pw "));

        // The id may also come as a plain "id" with a fraction: 77.9 is cut to 77, and the name is
        // trimmed to "bob".
        answerOnce(QStringLiteral("/api/auth/sms/register"), QByteArray(R"({"data": {"id": 77.9, "username": " bob "}})"));
        const RegisterResult fallback =
            waitForTask(_auth->registerByPhone(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")));
        QCOMPARE(fallback.userId, std::optional<qint64>(77));
        QCOMPARE(fallback.username, std::optional<QString>(QStringLiteral("bob")));

        // Data that is a list, not an object, is an error here, as it is for the sign-in calls.
        answerOnce(QStringLiteral("/api/auth/sms/register"), QByteArray(R"({"data": [1]})"));
        const std::optional<ApiException> error =
            failureOf(_auth->registerByPhone(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Invalid SMS registration response"));
    }

    void passwordResetAndChange()
    {
        waitForTask(_auth->sendSmsCode(std::nullopt, QStringLiteral("13800138000"), QStringLiteral("reset_password")));
        const QString code = *_server->state().lastSmsCode(QStringLiteral("13800138000"));
        // The reset signs the user in as well. No login precedes the password changes below, so
        // they run on the session opened here.
        const AuthUser user =
            waitForTask(_auth->resetPassword(QStringLiteral("13800138000"), code, QStringLiteral(" new ")));
        QCOMPARE(user.id, _alice);
        QCOMPARE(_server->state().user(_alice)->password, QStringLiteral(" new "));

        // The new password comes first, then the old one, then the SMS code. An empty code is left
        // out of the body, so the server sees only the proof that was given.
        waitForTask(_auth->changePassword(QStringLiteral("newer"), QStringLiteral(" new "), QString()));
        QCOMPARE(dump(*_server->lastRequest("POST", QStringLiteral("/api/auth/password/change"))),
                 QByteArray(R"({"oldPassword":" new ","newPassword":"newer"})"));
        QCOMPARE(_server->state().user(_alice)->password, QStringLiteral("newer"));

        waitForTask(_auth->sendSmsCode(std::nullopt, QStringLiteral("13800138000"), QStringLiteral("change_password")));
        const QString second = *_server->state().lastSmsCode(QStringLiteral("13800138000"));
        // The other way to prove the change: with no old password the body carries the code
        // instead, and no oldPassword key at all.
        waitForTask(_auth->changePassword(QStringLiteral("newest"), std::nullopt, second));
        QCOMPARE(dump(*_server->lastRequest("POST", QStringLiteral("/api/auth/password/change"))),
                 QByteArray(R"({"smsCode":")" + second.toUtf8() + R"(","newPassword":"newest"})"));
    }

    void logoutEndsTheSessionOnBothSides()
    {
        waitForTask(_auth->login(QStringLiteral("alice"), QStringLiteral(" pass word ")));
        // Copied before the logout, because afterwards the client no longer has it and the header
        // and the server's session could not be checked.
        const QString token = *_client->authToken();
        waitForTask(_auth->logout());
        const FakeRequest request = *_server->lastRequest("POST", QStringLiteral("/api/auth/logout"));
        QVERIFY(request.body.isEmpty());
        QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer " + token.toUtf8()));
        QVERIFY(!_server->state().session(token));
        // The token has to be gone from memory, from the credential store and from the cookies.
        // One left behind could bring the session back.
        QVERIFY(!_client->authToken());
        QVERIFY(!_store->values.contains(QString::fromLatin1(ApiClient::authTokenKey)));
        QVERIFY(_client->cookieJar()->cookiesForUrl(QUrl(_server->baseUrl() + QStringLiteral("/"))).isEmpty());
    }

    void logoutWhileOfflineStillClearsTheSession()
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. It is read while the probe still listens, and
        // closing the probe leaves nothing there to answer, so the connection fails.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        ApiClientOptions options = _server->clientOptions(_store);
        options.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        auto offline = waitForTask(ApiClient::create(options));
        // There is no server to sign in to, so the cookie and the token are set by hand. The check
        // on the store makes sure that the logout has something to clear.
        QNetworkCookie cookie("auth_token", "abc");
        offline->cookieJar()->setCookiesFromUrl({cookie}, QUrl(options.baseUrl.value() + QStringLiteral("/")));
        waitForTask(offline->setAuthToken(QStringLiteral("abc")));
        QVERIFY(_store->values.contains(QString::fromLatin1(ApiClient::authTokenKey)));

        AuthRepository auth(offline);
        // The caller is told that the server was not reached, yet the local session is cleared all
        // the same: token, stored key and cookies.
        const std::optional<ApiException> error = failureOf(auth.logout());
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Unable to connect to the server. Please check your network connection."));
        QVERIFY(!offline->authToken());
        QVERIFY(!_store->values.contains(QString::fromLatin1(ApiClient::authTokenKey)));
        QVERIFY(offline->cookieJar()->cookiesForUrl(QUrl(options.baseUrl.value() + QStringLiteral("/"))).isEmpty());
    }

    void deleteAccount()
    {
        waitForTask(_auth->login(QStringLiteral("alice"), QStringLiteral(" pass word ")));
        // A wrong password is answered with 403 here, not with the 401 of a failed login, and it
        // must not end the session.
        std::optional<ApiException> error = failureOf(_auth->deleteAccount(QStringLiteral("wrong")));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(403));
        // Refused: the account is still there, and so is this device's session with it.
        QVERIFY(_client->authToken());
        QVERIFY(_server->state().user(_alice));
        // Asking the server shows that it still accepts the token, which the local check alone
        // would not prove.
        QVERIFY(waitForTask(_auth->getCurrentUser()));

        // After the right password the account is gone on the server and the token is gone on this
        // device, with no separate logout.
        waitForTask(_auth->deleteAccount(QStringLiteral(" pass word ")));
        QCOMPARE(dump(*_server->lastRequest("POST", QStringLiteral("/api/auth/account/delete"))),
                 QByteArray(R"({"password":" pass word "})"));
        QVERIFY(!_server->state().user(_alice));
        QVERIFY(!_client->authToken());
    }
};

QTEST_GUILESS_MAIN(AuthRepositoryTest)
#include "auth_repository_test.moc"
