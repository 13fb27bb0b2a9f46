/*
 * Runs AiAuthApiService through a signed-in ApiClient against a FakeServer, which records the
 * requests it receives and lets a test read or change its state. Tests clear that record before a
 * call, so that the call's request stands alone in it, and queue one-time answers for cases the
 * fake would not produce by itself. Failures are caught as exception pointers and then sorted by
 * type, because the service reports refused or failed calls differently from badly shaped data.
 * The two reading tests at the end need no call: they feed JSON straight to the models.
 */
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/services/ai_auth/ai_auth_api_service.h"
#include "core/utils/error_text.h"
#include "core/utils/format_exception.h"
#include "support/fake_server.h"
#include "support/nested_json.h"
#include "support/task_waiter.h"

#include <QTest>

namespace {

// Waits for the task and turns its exception into a value that can be examined later. A task that
// succeeds gives nullptr, which the two helpers below accept.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The message of an ApiException, with its status; "" when the failure is something else.
std::pair<QString, std::optional<int>> apiFailure(std::exception_ptr failure)
{
    try {
        // Rethrowing a null pointer is undefined behaviour, hence the guard. A call that succeeded
        // falls through to the empty pair, so a comparison with an expected message or status
        // fails.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        return {error.message(), error.statusCode()};
    } catch (...) {
    }
    return {};
}

// Success and a failure of another type both give false, so a check on this also catches a call
// that unexpectedly went through.
bool isFormatFailure(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FormatException&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The body is parsed and printed again, so spacing in what was sent does not matter to the
// comparisons. An empty body stays empty and is not parsed.
QByteArray body(const FakeRequest& request)
{
    return request.body.isEmpty() ? QByteArray() : QByteArray::fromStdString(request.json().dump());
}

} // namespace

class AiAuthApiServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    // The test keeps its own hold on the client it hands to the service, because one test signs
    // the client out underneath the service.
    std::shared_ptr<ApiClient> _client;
    std::unique_ptr<AiAuthApiService> _api;
    // Both ids belong to the server made in init and are set anew for each test.
    qint64 _alice = 0;
    qint64 _agent = 0;

    // Queues one answer for the next request to the path; after that the fake answers by itself
    // again. It must be called right before the call it is meant for. With the default status of 0
    // the tests expect the answer to be read as a success, so a failure needs its status given,
    // such as 500.
    void answerOnce(const QString& path, const QByteArray& answer, int status = 0)
    {
        FakeFault fault;
        fault.body = answer;
        fault.status = status;
        fault.times = 1;
        _server->addFault("", path, fault);
    }

    // Plays the agent's part: places a request for alice on the server and returns its id. A
    // particular id is passed only where the test needs that exact text. The value() at the end
    // throws when the server does not take the request, so a broken setup cannot go on with an
    // empty id.
    QString raise(const QString& domain, const QStringList& scopes, std::optional<QString> id = std::nullopt)
    {
        FakeAiAuthServer::RequestSpec spec;
        spec.targetDomain = domain;
        spec.scopes = scopes;
        spec.ephemeralPubKey = QStringLiteral("BAAA");
        spec.id = std::move(id);
        return _server->ai().raiseRequest(_alice, _agent, spec).value();
    }

    // Gives the request of the call just made, provided the log was cleared before it. A different
    // count is only a warning and does not fail the test: with two requests the last one is
    // returned. An empty log gives a default request, so last() is not called on an empty list.
    FakeRequest only()
    {
        const QList<FakeRequest> log = _server->requests();
        if (log.size() != 1)
            qWarning() << "requests:" << log.size();
        return log.isEmpty() ? FakeRequest() : log.last();
    }

private slots:
    void init()
    {
        // English has to be fixed because the tests compare error texts and the locale sent with a
        // push token.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        // The order counts: the client signs in as this user and the agent is added under her id,
        // so she has to exist first.
        _alice = _server->state().addUser(QStringLiteral("alice"), QStringLiteral("pw"));
        _client = _server->createSignedInClient(_alice);
        _api = std::make_unique<AiAuthApiService>(_client);
        // The requests raised in the tests ask only for these two scopes.
        _agent = _server->ai().addAgent(_alice, QStringLiteral("Cursor"), {QStringLiteral("account"), QStringLiteral("password")});
    }
    void cleanup()
    {
        // Released in the reverse order of creation, so the service goes before the client it was
        // built on, and the client before the server it talks to.
        _api.reset();
        _client.reset();
        _server.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Every operation: its method, path, query and body as the server received them, and
    // what it reads back.
    void everyCallSendsItsMethodPathAndBody()
    {
        // The steps of this test build on each other: the first request is approved further down
        // and the second is rejected with a block, so both must still be pending until then.
        const QString first = raise(QStringLiteral("github.com"), {QStringLiteral("password")});
        const QString second = raise(QStringLiteral("gitlab.com"), {QStringLiteral("account")});
        _server->clearRequests();

        const QList<AiAuthRequestInfo> pending = waitForTask(_api->listPendingRequests());
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending[0].id, second); // the server's order
        QCOMPARE(pending[1].targetDomain, QStringLiteral("github.com"));
        FakeRequest r = only();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/pending"));
        QVERIFY(r.body.isEmpty());

        _server->clearRequests();
        QCOMPARE(waitForTask(_api->listAuditLogs()).size(), 2);
        r = only();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/audit-logs"));
        // The caller gave no limit; 30 is what the service sends by default.
        QCOMPARE(r.rawQuery, QStringLiteral("limit=30"));

        _server->clearRequests();
        const QList<AiAgentInfo> agents = waitForTask(_api->listAgents());
        QCOMPARE(agents.size(), 1);
        QCOMPARE(agents[0].agentName, QStringLiteral("Cursor"));
        QCOMPARE(only().rawPath, QStringLiteral("/api/ai-auth/agents"));

        _server->clearRequests();
        // The name is trimmed but the scopes go out as given: "  Claude Desktop " becomes "Claude
        // Desktop", while " notes" keeps its leading space.
        const AiCreatedAgent created =
            waitForTask(_api->createAgent(QStringLiteral("  Claude Desktop "), {QStringLiteral("totp_code"), QStringLiteral(" notes")}));
        QCOMPARE(created.agent.agentName, QStringLiteral("Claude Desktop"));
        QVERIFY(created.agentToken.startsWith(QStringLiteral("qdai_")));
        r = only();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/agents"));
        QCOMPARE(body(r), QByteArray(R"({"agentName":"Claude Desktop","allowedScopes":["totp_code"," notes"]})"));

        _server->clearRequests();
        waitForTask(_api->revokeAgent(created.agent.id));
        r = only();
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/agents/") + QString::number(created.agent.id));
        QVERIFY(r.body.isEmpty());
        // Revoking marks the agent on the server and keeps its entry.
        QCOMPARE(_server->ai().user(_alice).agents[created.agent.id].status, QStringLiteral("revoked"));

        _server->ai().user(_alice).agents[_agent].blockedDomains = {QStringLiteral("evil.com"), QStringLiteral("bad.org")};
        _server->clearRequests();
        // The domain is trimmed and lower-cased before it is sent, so "  Evil.COM " goes out as
        // evil.com and matches the stored entry. The call returns the domains that are still
        // blocked.
        const QStringList remaining = waitForTask(_api->unblockDomain(_agent, QStringLiteral("  Evil.COM ")));
        QCOMPARE(remaining, QStringList{QStringLiteral("bad.org")});
        r = only();
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/agents/%1/blocked-domains").arg(_agent));
        QCOMPARE(body(r), QByteArray(R"({"domain":"evil.com"})"));

        _server->clearRequests();
        QCOMPARE(waitForTask(_api->getGlobalFrozen()), false);
        QCOMPARE(only().rawPath, QStringLiteral("/api/ai-auth/settings"));
        _server->clearRequests();
        // The account stays frozen from here until the flag is cleared by hand further down. The
        // decisions in between still work, because their requests were raised before the freeze.
        QCOMPARE(waitForTask(_api->setGlobalFrozen(true)), true);
        r = only();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/settings/freeze"));
        QCOMPARE(body(r), QByteArray(R"({"frozen":true})"));
        QVERIFY(_server->ai().user(_alice).frozen);
        QCOMPARE(waitForTask(_api->getGlobalFrozen()), true);

        _server->clearRequests();
        const std::optional<AiAuthRequestInfo> one = waitForTask(_api->getRequestById(first));
        // Stops the test before an empty optional is dereferenced; getRequestById gives none for a
        // request that is gone.
        QVERIFY(one);
        QCOMPARE(one->targetDomain, QStringLiteral("github.com"));
        QCOMPARE(only().rawPath, QStringLiteral("/api/ai-auth/requests/") + first);

        // An approval sends every named value it was given, in this order.
        _server->clearRequests();
        AiDecisionOptions approve;
        approve.encryptedGrantBundle = QStringLiteral("bundle==");
        approve.grantMode = QStringLiteral("task_15m");
        approve.selectedRecordId = 1042;
        approve.selectedMatchCode = QStringLiteral("37");
        // The decision sent and the status that comes back are different words: APPROVE leads to
        // APPROVED, as REJECT leads to REJECTED.
        const AiAuthRequestInfo decided = waitForTask(_api->submitDecision(QStringLiteral("APPROVE"), first, approve));
        QCOMPARE(decided.status, QStringLiteral("APPROVED"));
        r = only();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/requests/") + first + QStringLiteral("/decision"));
        QCOMPARE(body(r), QByteArray(R"({"decision":"APPROVE","encryptedGrantBundle":"bundle==","grantMode":"task_15m","selectedRecordId":1042,"selectedMatchCode":"37"})"));
        QCOMPARE(_server->ai().decisionOf(_alice, first)->encryptedGrantBundle, QStringLiteral("bundle=="));

        // A rejection sends the decision and the grant mode only; a record id of 0 is none.
        _server->clearRequests();
        AiDecisionOptions reject;
        reject.selectedRecordId = 0;
        waitForTask(_api->submitDecision(QStringLiteral("REJECT_AND_BLOCK"), second, reject));
        // The options left the grant mode alone, so "once" is the default. The unset bundle and
        // match code are left out of the body instead of being sent as null.
        QCOMPARE(body(only()), QByteArray(R"({"decision":"REJECT_AND_BLOCK","grantMode":"once"})"));
        QCOMPARE(_server->ai().user(_alice).agents[_agent].blockedDomains.contains(QStringLiteral("gitlab.com")), true);
        _server->ai().user(_alice).frozen = false; // a frozen service takes no new requests
        // Both earlier requests are decided by now, so the plain rejection needs a new one.
        const QString third = raise(QStringLiteral("x.com"), {QStringLiteral("account")});
        _server->clearRequests();
        // Leaving the options out altogether gives the same body as options that hold nothing but
        // defaults.
        waitForTask(_api->submitDecision(QStringLiteral("REJECT"), third));
        QCOMPARE(body(only()), QByteArray(R"({"decision":"REJECT","grantMode":"once"})"));

        // Push tokens: the locale follows the language at the time of the call.
        _server->clearRequests();
        // Without a device name the key is left out; the second registration below has one and
        // sends it as the last key.
        waitForTask(_api->registerPushToken(std::nullopt, QStringLiteral("tok-1"), QStringLiteral("ohos"), QStringLiteral("prod")));
        r = only();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/push-tokens"));
        QCOMPARE(body(r), QByteArray(R"({"platform":"ohos","deviceToken":"tok-1","locale":"en","pushEnv":"prod"})"));
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        _server->clearRequests();
        waitForTask(_api->registerPushToken(QStringLiteral("Mate 60"), QStringLiteral("tok-1"), QStringLiteral("ohos"),
                                            QStringLiteral("sandbox")));
        QCOMPARE(body(only()),
                 QByteArray(R"({"platform":"ohos","deviceToken":"tok-1","locale":"zh","pushEnv":"sandbox","deviceName":"Mate 60"})"));
        // The same token was registered twice, with another locale and environment the second
        // time, and the server still holds one entry.
        QCOMPARE(_server->ai().user(_alice).pushTokens.size(), 1);

        _server->clearRequests();
        waitForTask(_api->unregisterPushToken(QStringLiteral("tok-1")));
        r = only();
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.rawPath, QStringLiteral("/api/ai-auth/push-tokens"));
        // The token travels in the body of the DELETE, so the path is the same as for registering.
        QCOMPARE(body(r), QByteArray(R"({"deviceToken":"tok-1"})"));
        QVERIFY(_server->ai().user(_alice).pushTokens.isEmpty());
    }

    // Request ids are the server's texts: escaped in the path, so none of them changes it.
    void requestIdsArePercentEncoded_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        QTest::newRow("query and fragment") << "x?y=1#z" << "x%3Fy%3D1%23z";
        // Escaping the slash is enough here: the two dots are then just part of a longer segment
        // and no longer lead out of the requests path.
        QTest::newRow("dot segments inside") << "../pending" << "..%2Fpending";
        // The percent sign is escaped as well: 100%25 goes out as 100%2525, which decodes back to
        // the id and not to "100%".
        QTest::newRow("escape") << "100%25" << "100%2525";
        // A blank becomes %20, not a plus sign, and other characters are escaped byte by byte in
        // UTF-8, three bytes for each of these two.
        QTest::newRow("blank and unicode") << "req 请求" << "req%20%E8%AF%B7%E6%B1%82";
    }
    void requestIdsArePercentEncoded()
    {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        raise(QStringLiteral("github.com"), {QStringLiteral("password")}, id);
        _server->clearRequests();

        const std::optional<AiAuthRequestInfo> found = waitForTask(_api->getRequestById(id));
        QVERIFY(found);
        // Finding the request under its own id shows that the server decodes the path back to the
        // text it was raised with, so the escaping loses nothing.
        QCOMPARE(found->id, id);
        QCOMPARE(only().rawPath, QStringLiteral("/api/ai-auth/requests/") + encoded);

        _server->clearRequests();
        waitForTask(_api->submitDecision(QStringLiteral("REJECT"), id));
        QCOMPARE(only().rawPath, QStringLiteral("/api/ai-auth/requests/") + encoded + QStringLiteral("/decision"));
        QCOMPARE(_server->ai().decisionOf(_alice, id)->status, QStringLiteral("REJECTED"));
    }

    // Ids that cannot be one path segment never reach the network.
    void idsThatNameNoSegmentAreRefused()
    {
        // Escaping cannot help with these: an empty id leaves no segment at all, and dots are not
        // escaped, so "." and ".." would be resolved as steps in the path.
        for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            QCOMPARE(waitForTask(_api->getRequestById(id)), std::nullopt);
            // The lookup above answers none, but a decision must not be lost silently, so it
            // throws. The error has no status because no server answered.
            const auto [message, status] = apiFailure(failureOf(_api->submitDecision(QStringLiteral("REJECT"), id)));
            QCOMPARE(message, QStringLiteral("Invalid request id."));
            QCOMPARE(status, std::nullopt);
        }
        // The log is not cleared anywhere in this test, so this covers all the calls of the loop.
        QVERIFY(_server->requests().isEmpty());
    }

    // How lists are read out of "data".
    void listsSkipNonObjectsAndFailOnABadElement()
    {
        // A list that is absent, or null as in the next answer, reads as empty and is no failure.
        answerOnce(QStringLiteral("/api/ai-auth/pending"), R"({"data":{}})");
        QVERIFY(waitForTask(_api->listPendingRequests()).isEmpty());
        answerOnce(QStringLiteral("/api/ai-auth/pending"), R"({"data":{"requests":null}})");
        QVERIFY(waitForTask(_api->listPendingRequests()).isEmpty());
        // The number and the text are passed over, and the object is read although it has nothing
        // but an id.
        answerOnce(QStringLiteral("/api/ai-auth/pending"), R"({"data":{"requests":[3,"text",{"id":"r1"}]}})");
        const QList<AiAuthRequestInfo> one = waitForTask(_api->listPendingRequests());
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].id, QStringLiteral("r1"));
        // A wrong kind of value inside an object is treated more strictly than an element that is
        // no object: agent 1 is fine, but the text "2" as an id fails the whole list.
        answerOnce(QStringLiteral("/api/ai-auth/agents"), R"({"data":{"agents":[{"id":1},{"id":"2"}]}})");
        QVERIFY(isFormatFailure(failureOf(_api->listAgents())));
        answerOnce(QStringLiteral("/api/ai-auth/audit-logs"), R"({"data":{"logs":[{"id":"a"},{"id":7}]}})");
        QVERIFY(isFormatFailure(failureOf(_api->listAuditLogs())));
    }

    // Every failure road of the service.
    void failuresPassThroughOrReadAsNone()
    {
        // The server's own error text and status arrive unchanged.
        FakeFault unavailable;
        // This fault sets no count, unlike answerOnce, so clearFaults has to remove it before
        // createAgent uses the same path below.
        unavailable.status = 503;
        unavailable.body = R"({"error":"AI service down"})";
        _server->addFault("", QStringLiteral("/api/ai-auth/agents"), unavailable);
        auto [message, status] = apiFailure(failureOf(_api->listAgents()));
        QCOMPARE(message, QStringLiteral("AI service down"));
        QCOMPARE(status, 503);
        _server->clearFaults();

        // A body that is not a JSON object.
        answerOnce(QStringLiteral("/api/ai-auth/settings"), "[1,2]");
        // The array is valid JSON, yet it is reported as an ApiException; the wrong shapes inside
        // an object that follow are FormatExceptions.
        std::tie(message, status) = apiFailure(failureOf(_api->getGlobalFrozen()));
        QCOMPARE(message, QStringLiteral("Unexpected response payload"));

        // "data" missing or not an object, and a model value of the wrong kind.
        answerOnce(QStringLiteral("/api/ai-auth/settings"), R"({"ok":true})");
        QVERIFY(isFormatFailure(failureOf(_api->getGlobalFrozen())));
        answerOnce(QStringLiteral("/api/ai-auth/settings/freeze"), R"({"data":"frozen"})");
        QVERIFY(isFormatFailure(failureOf(_api->setGlobalFrozen(true))));
        // A new agent comes with its token, shown once: without one the binding failed.
        for (const char* answer :
             {R"({"data":{"agentToken":"t"}})", R"({"data":{"agent":{"id":1}}})",
              R"({"data":{"agent":{"id":1},"agentToken":null}})", R"({"data":{"agent":{"id":1},"agentToken":" "}})"}) {
            // The four answers lack the agent, lack the token, have a null token and have a blank
            // one. Each also serves as the QVERIFY2 message, so a failing case names itself.
            answerOnce(QStringLiteral("/api/ai-auth/agents"), answer);
            QVERIFY2(isFormatFailure(failureOf(_api->createAgent(QStringLiteral("A"), {}))), answer);
        }
        answerOnce(QStringLiteral("/api/ai-auth/agents"), R"({"data":{"agent":{"id":1}}})");
        // Pins the text a user would read, which names the key at fault; it relies on the English
        // locale set in init.
        QCOMPARE(ErrorText::of(failureOf(_api->createAgent(QStringLiteral("A"), {}))),
                 QStringLiteral("Invalid data: \"agentToken\" has the wrong type"));
        // Only the boolean true counts as frozen.
        answerOnce(QStringLiteral("/api/ai-auth/settings"), R"({"data":{"aiAuthFrozen":"true"}})");
        // The text "true" therefore reads as not frozen and does not fail, while a "data" that is
        // no object fails, as checked above.
        QCOMPARE(waitForTask(_api->getGlobalFrozen()), false);

        // A single request: 404 and a non-object "data" are none, everything else fails.
        QCOMPARE(waitForTask(_api->getRequestById(QStringLiteral("gone"))), std::nullopt);
        answerOnce(QStringLiteral("/api/ai-auth/requests/r9"), R"({"data":null})");
        QCOMPARE(waitForTask(_api->getRequestById(QStringLiteral("r9"))), std::nullopt);
        answerOnce(QStringLiteral("/api/ai-auth/requests/r9"), R"({"error":"boom"})", 500);
        std::tie(message, status) = apiFailure(failureOf(_api->getRequestById(QStringLiteral("r9"))));
        QCOMPARE(status, 500);
        // An object is there but its id is a number. That counts as malformed and must not pass
        // for a request that is gone.
        answerOnce(QStringLiteral("/api/ai-auth/requests/r9"), R"({"data":{"id":9}})");
        QVERIFY(isFormatFailure(failureOf(_api->getRequestById(QStringLiteral("r9")))));

        // A decision on a request that is gone, and a signed-out client.
        std::tie(message, status) = apiFailure(failureOf(_api->submitDecision(QStringLiteral("REJECT"), QStringLiteral("gone"))));
        // The same 404 that getRequestById turns into none is an error here, since the caller has
        // to learn that the decision did not take effect.
        QCOMPARE(status, 404);
        // Stays at the end of the test, because the client remains signed out for whatever
        // follows.
        waitForTask(_client->clearSession());
        std::tie(message, status) = apiFailure(failureOf(_api->listPendingRequests()));
        QCOMPARE(status, 401);
    }

    // An answer nested far deeper than any the server sends is malformed, wherever the depth
    // sits: a whole answer, or a list the app prints back as text.
    void deeplyNestedAnswersAreMalformed_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("answer 50,000 deep") << nestedJson(50000);
        QTest::newRow("answer 100,000 deep") << nestedJson(100000);
        // Here the outer shape is right and the depth sits in one scope. Scopes that are not texts
        // are turned into text, as 7 becomes "7" in the reading tests, so this depth could also be
        // met while printing.
        QTest::newRow("agent scopes 100,000 deep")
            << QByteArray(R"({"data":{"agents":[{"id":1,"allowedScopes":[)") + nestedJson(100000) + QByteArray("]}]}}");
    }
    void deeplyNestedAnswersAreMalformed()
    {
        QFETCH(QByteArray, answer);
        answerOnce(QStringLiteral("/api/ai-auth/agents"), answer);
        QCOMPARE(apiFailure(failureOf(_api->listAgents())).first, QStringLiteral("Unexpected response payload"));
        // The same answer as an error's body: the status speaks.
        answerOnce(QStringLiteral("/api/ai-auth/agents"), answer, 500);
        // Only the status is compared: a body that cannot be read must not hide the 500 it came
        // with.
        QCOMPARE(apiFailure(failureOf(_api->listAgents())).second, 500);
    }

    // The reading rules of the two models, missing and wrong-kind values side by side.
    void requestReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // a summary of the fields, or "fails"
        // In the summaries "-" marks an optional value that is absent, while plain texts default
        // to empty. A request without a status counts as PENDING.
        QTest::newRow("empty") << QByteArray("{}") << "id= agent=- domain= hint=- scopes=[] reason= key= code=- required=0 options=[] status=PENDING ip=- created=-";
        // Scopes that are not texts are kept as text, so 7 and true both appear. The match code is
        // required because there are options, although neither a code nor the flag is given. The
        // status keeps its lower case.
        QTest::newRow("full")
            << QByteArray(R"({"id":"r1","agentId":3,"agentName":"Cursor","targetDomain":"a.com","accountHint":"bob","requestedScopes":["password",7,true],"reason":"deploy","ephemeralPubKey":"BA==","matchCodeOptions":["12","34"],"status":"approved","requestIp":"1.2.3.4","createdAt":"2026-01-02T03:04:05.678Z","grantMode":"once","expiresAt":null,"decidedAt":"2026-01-02T03:05:00Z","consumedAt":null})")
            << "id=r1 agent=Cursor domain=a.com hint=bob scopes=[password,7,true] reason=deploy key=BA== code=- required=1 options=[12,34] status=approved ip=1.2.3.4 created=2026-01-02T03:04:05.678Z";
        QTest::newRow("nulls read as absent") << QByteArray(R"({"id":null,"agentName":null,"status":null,"requestedScopes":null})")
                                              << "id= agent=- domain= hint=- scopes=[] reason= key= code=- required=0 options=[] status=PENDING ip=- created=-";
        // A code alone makes it required, without options or the flag.
        QTest::newRow("match code alone") << QByteArray(R"({"matchCode":"42"})")
                                          << "id= agent=- domain= hint=- scopes=[] reason= key= code=42 required=1 options=[] status=PENDING ip=- created=-";
        // The flag is enough as well, even with an empty list of options.
        QTest::newRow("required flag") << QByteArray(R"({"matchCodeRequired":true,"matchCodeOptions":[]})")
                                       << "id= agent=- domain= hint=- scopes=[] reason= key= code=- required=1 options=[] status=PENDING ip=- created=-";
        // These three are read leniently: "yes" is not taken for true, a scope that is not in a
        // list is dropped, and a text that is no date gives no date.
        QTest::newRow("flag not a bool, scopes not a list") << QByteArray(R"({"matchCodeRequired":"yes","requestedScopes":"password","createdAt":"soon"})")
                                                            << "id= agent=- domain= hint=- scopes=[] reason= key= code=- required=0 options=[] status=PENDING ip=- created=-";
        QTest::newRow("id as number") << QByteArray(R"({"id":7})") << "fails";
        QTest::newRow("domain as number") << QByteArray(R"({"targetDomain":1})") << "fails";
        // The agent id, like the grant mode and expiry below, is not part of the summary, so only
        // the failure shows that its kind is checked.
        QTest::newRow("agentId as text") << QByteArray(R"({"agentId":"3"})") << "fails";
        QTest::newRow("grantMode as bool") << QByteArray(R"({"grantMode":false})") << "fails";
        QTest::newRow("expiresAt as number") << QByteArray(R"({"expiresAt":1})") << "fails";
    }
    void requestReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString summary;
        try {
            const AiAuthRequestInfo r = AiAuthRequestInfo::fromJson(Json::parse(json.toStdString()));
            auto opt = [](const std::optional<QString>& t) { return t.value_or(QStringLiteral("-")); };
            // The nine values go into one arg call, so a percent sign with a digit inside a value
            // is not taken for a placeholder. The creation time is printed in UTC, which keeps the
            // expected texts independent of the machine's time zone.
            summary = QStringLiteral("id=%1 agent=%2 domain=%3 hint=%4 scopes=[%5] reason=%6 key=%7 code=%8 required=%9")
                          .arg(r.id, opt(r.agentName), r.targetDomain, opt(r.accountHint), r.requestedScopes.join(','),
                               r.reason, r.ephemeralPubKey, opt(r.matchCode), QString::number(r.requiresMatchCode()))
                      + QStringLiteral(" options=[") + r.matchCodeOptions.join(',') + QStringLiteral("] status=") + r.status
                      + QStringLiteral(" ip=") + opt(r.requestIp) + QStringLiteral(" created=")
                      + (r.createdAt ? r.createdAt->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("-"));
            // The stored flag must already include what the code and the options imply: with
            // {"matchCode":"42"} the JSON has no flag, yet both sides are true.
            QCOMPARE(r.matchCodeRequired, r.requiresMatchCode());
        } catch (const FormatException&) {
            summary = QStringLiteral("fails");
        }
        QCOMPARE(summary, expected);
    }

    void agentReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        // Without a status an agent counts as active, and its texts and lists are empty.
        QTest::newRow("minimal") << QByteArray(R"({"id":7})") << "7 '' '' [] [] active active";
        // A number written with a decimal point is accepted as an id: 7.0 reads as 7.
        QTest::newRow("decimal id") << QByteArray(R"({"id":7.0,"status":"revoked"})") << "7 '' '' [] [] revoked inactive";
        // The scope 1 becomes the text "1", blocked domains that are not a list read as empty, and
        // a null time of last use is accepted.
        QTest::newRow("full")
            << QByteArray(R"({"id":3,"agentName":"Cursor","tokenPrefix":"qdai_3","allowedScopes":["account",1],"blockedDomains":{"a":1},"status":"active","lastUsedAt":null,"createdAt":"2026-01-01T00:00:00Z"})")
            << "3 'Cursor' 'qdai_3' [account,1] [] active active";
        QTest::newRow("paused") << QByteArray(R"({"id":3,"status":"paused"})") << "3 '' '' [] [] paused inactive";
        // The id is the one value an agent cannot do without. A request without an id reads as an
        // empty text, but here an absent, text or null id fails.
        QTest::newRow("id missing") << QByteArray(R"({"agentName":"x"})") << "fails";
        QTest::newRow("id as text") << QByteArray(R"({"id":"7"})") << "fails";
        QTest::newRow("id null") << QByteArray(R"({"id":null})") << "fails";
        QTest::newRow("name as number") << QByteArray(R"({"id":1,"agentName":5})") << "fails";
        QTest::newRow("lastUsedAt as number") << QByteArray(R"({"id":1,"lastUsedAt":5})") << "fails";
    }
    void agentReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString summary;
        try {
            const AiAgentInfo a = AiAgentInfo::fromJson(Json::parse(json.toStdString()));
            // The quotes make an empty name or prefix visible. The status text and isActive() are
            // both printed, so that paused and revoked are seen to keep their text and still count
            // as inactive.
            summary = QString::number(a.id) + QStringLiteral(" '") + a.agentName + QStringLiteral("' '") + a.tokenPrefix
                      + QStringLiteral("' [") + a.allowedScopes.join(',') + QStringLiteral("] [") + a.blockedDomains.join(',')
                      + QStringLiteral("] ") + a.status + (a.isActive() ? QStringLiteral(" active") : QStringLiteral(" inactive"));
        } catch (const FormatException&) {
            summary = QStringLiteral("fails");
        }
        QCOMPARE(summary, expected);
    }
};

QTEST_GUILESS_MAIN(AiAuthApiServiceTest)
#include "ai_auth_api_service_test.moc"
