/*
 * Translates AI authorization operations into calls under one path prefix and their JSON answers
 * into models. Most methods build a body or path, await the client and read the result through the
 * shared helpers, which are strict about the "data" object but lenient about list elements that
 * are not objects. The readers for agents and requests are split from the network calls, so they
 * work on any answer in hand. The client is the only state, so calls depend on no particular
 * order.
 */
#include "core/services/ai_auth/ai_auth_api_service.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"

#include <QUrl>

namespace {

const QString prefix = QStringLiteral("/api/ai-auth");

// The answer's "data" object; anything else is a malformed answer.
const Json& dataObject(const Json& answer)
{
    const Json* data = JsonReader::dataOf(answer);
    // failWrongKind has to leave by an exception, as the dereference below relies on data being
    // non-null. The returned reference is tied to the answer, which must outlive it.
    if (!data || !data->is_object())
        JsonReader::failWrongKind("data");
    return *data;
}

// Elements that are not objects are skipped; one that fails its parse fails the whole list.
template <typename Model>
QList<Model> readList(const Json& answer, const char* key)
{
    const JsonReader r(dataObject(answer));
    QList<Model> list;
    const Json* array = r.optArray({key});
    // An absent list is read as an empty one, unlike an absent "data", which fails.
    if (!array)
        return list;
    for (const Json& element : *array) {
        if (element.is_object())
            list.append(Model::fromJson(element));
    }
    return list;
}

// Strict on purpose of the type: only a JSON true counts, while 1, the text "true" and a missing
// key all give false.
bool isTrueAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

AiAuthApiService::AiAuthApiService(std::shared_ptr<ApiClient> client) : _client(std::move(client)) {}

QString AiAuthApiService::requestPath(const QString& requestId)
{
    // Percent-encoding leaves dots alone, so "." and ".." would remain path segments that change
    // which address is meant, and an empty id would name no request. Other ids are encoded whole:
    // "a/b" becomes "a%2Fb" and stays one segment.
    if (requestId.isEmpty() || requestId == QLatin1String(".") || requestId == QLatin1String(".."))
        throw ApiException(AppLocaleState::pick(QStringLiteral("无效的授权申请编号"), QStringLiteral("Invalid request id.")));
    return prefix + QStringLiteral("/requests/") + QString::fromLatin1(QUrl::toPercentEncoding(requestId));
}

QList<AiAgentInfo> AiAuthApiService::readAgentList(const Json& answer)
{
    return readList<AiAgentInfo>(answer, "agents");
}

QList<AiAuthRequestInfo> AiAuthApiService::readRequestList(const Json& answer, const char* key)
{
    return readList<AiAuthRequestInfo>(answer, key);
}

// Answers none where dataObject would throw, so getRequestById can report a request without usable
// data as not found.
std::optional<AiAuthRequestInfo> AiAuthApiService::readRequest(const Json& answer)
{
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        return std::nullopt;
    return AiAuthRequestInfo::fromJson(*data);
}

QCoro::Task<QList<AiAuthRequestInfo>> AiAuthApiService::listPendingRequests()
{
    const Json answer = co_await _client->get(prefix + QStringLiteral("/pending"));
    co_return readRequestList(answer, "requests");
}

QCoro::Task<QList<AiAuthRequestInfo>> AiAuthApiService::listAuditLogs()
{
    ApiClient::QueryParameters query;
    // The limit is sent to the server; the returned list is not cut to it here.
    query.insert(QStringLiteral("limit"), QString::number(auditLogLimit));
    const Json answer = co_await _client->get(prefix + QStringLiteral("/audit-logs"), query);
    co_return readRequestList(answer, "logs");
}

QCoro::Task<QList<AiAgentInfo>> AiAuthApiService::listAgents()
{
    const Json answer = co_await _client->get(prefix + QStringLiteral("/agents"));
    co_return readAgentList(answer);
}

QCoro::Task<AiCreatedAgent> AiAuthApiService::createAgent(QString name, QStringList scopes)
{
    Json body = Json::object();
    // Outer spaces are removed from the name, but a name that ends up empty is still sent. The
    // scopes go out unchanged and in order.
    body["agentName"] = JsonReader::toStd(name.trimmed());
    Json list = Json::array();
    for (const QString& scope : scopes)
        list.push_back(JsonReader::toStd(scope));
    body["allowedScopes"] = list;
    const Json answer = co_await _client->post(prefix + QStringLiteral("/agents"), body);
    const JsonReader r(dataObject(answer));
    // The agent's description is nested under "agent", while the token sits beside it in "data";
    // both are required.
    const Json* agent = r.optObject({"agent"});
    if (!agent)
        JsonReader::failWrongKind("agent");
    AiCreatedAgent created;
    created.agent = AiAgentInfo::fromJson(*agent);
    // The token is handed out this once: an answer without one bound an agent nobody can use.
    created.agentToken = r.string({"agentToken"});
    // Trimming serves only the test for blankness; the token is returned exactly as received.
    if (created.agentToken.trimmed().isEmpty())
        JsonReader::failWrongKind("agentToken");
    co_return created;
}

QCoro::Task<void> AiAuthApiService::revokeAgent(qint64 agentId)
{
    // The answer is not examined: returning normally means that the client reported no failure.
    co_await _client->del(prefix + QStringLiteral("/agents/") + QString::number(agentId));
}

QCoro::Task<QStringList> AiAuthApiService::unblockDomain(qint64 agentId, QString domain)
{
    Json body = Json::object();
    // Trimmed and lowercased before sending, so " Example.COM " goes out as "example.com".
    body["domain"] = JsonReader::toStd(domain.trimmed().toLower());
    const Json answer =
        co_await _client->del(prefix + QStringLiteral("/agents/") + QString::number(agentId) + QStringLiteral("/blocked-domains"), body);
    // The result is the agent's blocked list as the server now states it, which lets the caller
    // replace its copy instead of removing the domain itself.
    const JsonReader r(dataObject(answer));
    co_return AiAgentInfo::textList(r.find({"blockedDomains"}));
}

QCoro::Task<bool> AiAuthApiService::getGlobalFrozen()
{
    const Json answer = co_await _client->get(prefix + QStringLiteral("/settings"));
    // A missing "data" object fails, whereas a "data" object without a boolean flag reads as not
    // frozen.
    co_return isTrueAt(dataObject(answer), "aiAuthFrozen");
}

QCoro::Task<bool> AiAuthApiService::setGlobalFrozen(bool frozen)
{
    Json body = Json::object();
    body["frozen"] = frozen;
    const Json answer = co_await _client->post(prefix + QStringLiteral("/settings/freeze"), body);
    // Returns the state the server answered with, not the argument, so a caller should show this
    // value.
    co_return isTrueAt(dataObject(answer), "aiAuthFrozen");
}

QCoro::Task<std::optional<AiAuthRequestInfo>> AiAuthApiService::getRequestById(QString requestId)
{
    // Tested before requestPath, which throws for the same ids; a lookup answers none instead.
    if (requestId.isEmpty() || requestId == QLatin1String(".") || requestId == QLatin1String(".."))
        co_return std::nullopt; // no request can carry such an id
    const QString path = requestPath(requestId);
    // Declared outside the try block so that it can be read after it. It is always filled when the
    // last line is reached, because each path through the handler leaves the method.
    std::optional<Json> answer;
    try {
        answer = co_await _client->get(path);
    } catch (const ApiException& error) {
        // Only a 404 means that the request does not exist; other failures must reach the caller,
        // or an outage would look like a missing request.
        if (error.statusCode() == 404)
            co_return std::nullopt;
        throw;
    }
    co_return readRequest(*answer);
}

QCoro::Task<AiAuthRequestInfo> AiAuthApiService::submitDecision(QString decision, QString requestId,
                                                                 AiDecisionOptions options)
{
    // Throws for an unusable id before anything is sent.
    const QString path = requestPath(requestId) + QStringLiteral("/decision");
    Json body = Json::object();
    body["decision"] = JsonReader::toStd(decision);
    // Optional fields are left out of the body when unset instead of being sent as null.
    if (options.encryptedGrantBundle)
        body["encryptedGrantBundle"] = JsonReader::toStd(*options.encryptedGrantBundle);
    body["grantMode"] = JsonReader::toStd(options.grantMode);
    // A record id of 0 counts as no selection and is left out, just like an unset one.
    if (options.selectedRecordId && *options.selectedRecordId != 0)
        body["selectedRecordId"] = *options.selectedRecordId;
    if (options.selectedMatchCode)
        body["selectedMatchCode"] = JsonReader::toStd(*options.selectedMatchCode);
    const Json answer = co_await _client->post(path, body);
    // The decided request is parsed from "data" itself, and an answer without that object fails
    // although the server may already have stored the decision.
    co_return AiAuthRequestInfo::fromJson(dataObject(answer));
}

QCoro::Task<void> AiAuthApiService::registerPushToken(std::optional<QString> deviceName, QString deviceToken,
                                                      QString platform, QString pushEnv)
{
    Json body = Json::object();
    body["platform"] = JsonReader::toStd(platform);
    body["deviceToken"] = JsonReader::toStd(deviceToken);
    // The language is read at the time of sending. AiPushTokenCoordinator includes it in its
    // upload key, so a switch of language leads to a new registration.
    body["locale"] = AppLocaleState::isZh() ? "zh" : "en";
    body["pushEnv"] = JsonReader::toStd(pushEnv);
    if (deviceName)
        body["deviceName"] = JsonReader::toStd(*deviceName);
    co_await _client->post(prefix + QStringLiteral("/push-tokens"), body);
}

QCoro::Task<void> AiAuthApiService::unregisterPushToken(QString deviceToken)
{
    // The token travels in the body of the DELETE request, so it does not appear in the path.
    Json body = Json::object();
    body["deviceToken"] = JsonReader::toStd(deviceToken);
    co_await _client->del(prefix + QStringLiteral("/push-tokens"), body);
}
