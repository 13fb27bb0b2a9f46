/*
 * Answers the "/api/ai-auth/" routes from in-memory state kept per user in _users. The route
 * handlers share one shape: authenticate, read the body or path, touch the user's state, answer,
 * and where agents, requests or settings changed, call changed(). That call recounts the pending
 * requests, moves the user's AI version on and publishes the event, so it has to come after the
 * state is updated. Tests enter the same state directly through addAgent(), raiseRequest() and
 * expireRequest(), and read results back with decisionOf().
 */
#include "support/fake_ai_auth_server.h"

#include "support/fake_server.h"

#include <QDateTime>

namespace {

std::string str(const QString& text)
{
    return text.toStdString();
}

// UTC with milliseconds, so the text carries a trailing "Z" and does not depend on the machine's
// time zone.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A missing value becomes JSON null, while an empty but present text stays "", so the two remain
// distinct in the answers.
Json optText(const std::optional<QString>& text)
{
    return text ? Json(str(*text)) : Json(nullptr);
}

Json textArray(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& item : list)
        array.push_back(str(item));
    return array;
}

// Returns an empty text when the body is not an object, the key is absent or its value is not a
// string. Callers cannot tell these cases apart, so those that care also ask body.contains().
QString textAt(const Json& body, const char* key)
{
    if (!body.is_object())
        return {};
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? JsonReader::toQString(*it) : QString();
}

} // namespace

FakeAiAuthServer::FakeAiAuthServer(FakeServer& server) : _server(server) {}

Json FakeAiAuthServer::agentJson(const Agent& agent)
{
    // Only the first ten characters of the token are listed: agent 501 shows "qdai_501_s". The
    // full token appears only in the answer that creates the agent.
    const QString prefix = agent.token.left(10);
    return Json{{"id", agent.id},
                {"agentName", str(agent.agentName)},
                {"tokenPrefix", str(prefix)},
                {"allowedScopes", textArray(agent.allowedScopes)},
                {"blockedDomains", textArray(agent.blockedDomains)},
                {"status", str(agent.status)},
                {"lastUsedAt", nullptr},
                {"createdAt", str(agent.createdAt)}};
}

Json FakeAiAuthServer::requestJson(const Request& request)
{
    Json json = Json::object();
    json["id"] = str(request.id);
    json["agentId"] = request.agentId;
    json["agentName"] = str(request.agentName);
    json["targetDomain"] = str(request.targetDomain);
    json["accountHint"] = optText(request.accountHint);
    json["requestedScopes"] = textArray(request.requestedScopes);
    json["reason"] = str(request.reason);
    json["ephemeralPubKey"] = str(request.ephemeralPubKey);
    // Tells the client that a code must be matched when there is either a code or a list of
    // options. The expected matchCode itself is not put in the answer.
    json["matchCodeRequired"] = request.matchCode.has_value() || !request.matchCodeOptions.isEmpty();
    json["matchCodeOptions"] = textArray(request.matchCodeOptions);
    json["status"] = str(request.status);
    json["grantMode"] = optText(request.grantMode);
    json["requestIp"] = optText(request.requestIp);
    json["createdAt"] = str(request.createdAt);
    json["expiresAt"] = nullptr;
    // decidedAt is a plain text whose empty value means undecided, hence the conversion to null
    // here. A request closed by expireRequest() also reports null, as only the decision route
    // fills the field.
    json["decidedAt"] = request.decidedAt.isEmpty() ? Json(nullptr) : Json(str(request.decidedAt));
    json["consumedAt"] = nullptr;
    return json;
}

// The common tail of a change. An unknown user gets neither a version nor an event. requestId is
// sent as null when there is none, whereas agentId is left out altogether, and an empty
// originClientId becomes null.
void FakeAiAuthServer::changed(qint64 userId, const QString& op, const std::optional<QString>& requestId,
                               std::optional<qint64> agentId, const QString& originClientId)
{
    // The count is refreshed before the event goes out, so whoever reacts to the event already
    // finds the new number on the user.
    refreshPendingCount(userId);
    FakeServerState::User* user = _server.state().user(userId);
    if (!user)
        return;
    // The event carries both ends of the step, so a client can tell whether it missed one: at
    // version 7 it sends prevSyncVersion 7 and syncVersion 8, and the user is left at 8.
    const qint64 previous = user->aiUpdatedAt;
    user->aiUpdatedAt = previous + 1;
    Json data = Json::object();
    data["op"] = str(op);
    data["requestId"] = optText(requestId);
    if (agentId)
        data["agentId"] = *agentId;
    data["prevSyncVersion"] = previous;
    data["syncVersion"] = user->aiUpdatedAt;
    data["originClientId"] = originClientId.isEmpty() ? Json(nullptr) : Json(str(originClientId));
    _server.publishEvent(userId, "ai_changed", data);
}

// Counts afresh from the request list instead of adding or subtracting, so new, decided and
// expired requests need no separate bookkeeping. With requests PENDING, REJECTED and PENDING the
// user's count becomes 2.
void FakeAiAuthServer::refreshPendingCount(qint64 userId)
{
    FakeServerState::User* user = _server.state().user(userId);
    if (!user)
        return;
    int count = 0;
    for (const Request& request : _users[userId].requests)
        count += request.status == QLatin1String("PENDING") ? 1 : 0;
    user->pendingAiCount = count;
}

// The pointer leads into the user's QList, so it must not be kept across an append to that list,
// which may move the elements. Null means that this user has no such request, even if another user
// has.
FakeAiAuthServer::Request* FakeAiAuthServer::findRequest(qint64 userId, const QString& requestId)
{
    for (Request& request : _users[userId].requests) {
        if (request.id == requestId)
            return &request;
    }
    return nullptr;
}

// Stores the agent without publishing anything; the POST route calls changed() itself afterwards.
// Ids come from one counter shared by all users, so an agent id is not reused between them.
qint64 FakeAiAuthServer::addAgent(qint64 userId, const QString& name, const QStringList& scopes)
{
    Agent agent;
    agent.id = _nextAgentId++;
    agent.agentName = name;
    agent.allowedScopes = scopes;
    agent.token = QStringLiteral("qdai_") + QString::number(agent.id) + QStringLiteral("_secret");
    agent.createdAt = now();
    _users[userId].agents[agent.id] = agent;
    return agent.id;
}

// Returns the new request's id, or none when the request is turned down; a refusal stores nothing
// and publishes nothing. The agent's name is copied into the request, so it stays as it was at
// this moment.
std::optional<QString> FakeAiAuthServer::raiseRequest(qint64 userId, qint64 agentId, const RequestSpec& spec)
{
    UserState& state = _users[userId];
    const auto agent = state.agents.find(agentId);
    // The end() test must come before the agent is read. The domain is lowered because
    // REJECT_AND_BLOCK stores it lowered: after blocking "Example.com", a request for
    // "EXAMPLE.com" is refused too.
    if (state.frozen || agent == state.agents.end() || agent->second.status != QLatin1String("active")
        || agent->second.blockedDomains.contains(spec.targetDomain.toLower()))
        return std::nullopt;
    Request request;
    // value_or() takes its argument already evaluated, so the number is used up even when the spec
    // brings its own id. If the first request has its own id, the next generated one is "req_2".
    request.id = spec.id.value_or(QStringLiteral("req_%1").arg(_nextRequestNumber++));
    request.agentId = agentId;
    request.agentName = agent->second.agentName;
    request.targetDomain = spec.targetDomain;
    request.accountHint = spec.accountHint;
    request.requestedScopes = spec.scopes;
    request.reason = spec.reason;
    request.ephemeralPubKey = spec.ephemeralPubKey;
    request.matchCode = spec.matchCode;
    request.matchCodeOptions = spec.matchCodeOptions;
    request.requestIp = spec.requestIp;
    request.createdAt = now();
    // Appended before changed(), which counts the stored requests; the other way round the new one
    // would be missing from the pending count.
    state.requests.append(request);
    changed(userId, QStringLiteral("request_created"), request.id, agentId, {});
    return request.id;
}

// Looks the user up with find() because the method is const and must not create an entry. The
// result is a copy, so later changes to the request do not show in it, and it is returned whatever
// the status, a still pending one included.
std::optional<FakeAiAuthServer::Request> FakeAiAuthServer::decisionOf(qint64 userId, const QString& requestId) const
{
    const auto state = _users.find(userId);
    if (state == _users.end())
        return std::nullopt;
    for (const Request& request : state->second.requests) {
        if (request.id == requestId)
            return request;
    }
    return std::nullopt;
}

// An unknown id is ignored without an event. The status is set before changed() so that the
// request no longer counts as pending, and the empty client id makes originClientId null.
void FakeAiAuthServer::expireRequest(qint64 userId, const QString& requestId)
{
    if (Request* request = findRequest(userId, requestId)) {
        request->status = QStringLiteral("EXPIRED");
        changed(userId, QStringLiteral("request_decided"), requestId, request->agentId, {});
    }
}

// The handlers capture this object, so it must outlive any call the server makes to these routes.
void FakeAiAuthServer::installRoutes()
{
    FakeServer& s = _server;
    s.addRoute("GET", QStringLiteral("/api/ai-auth/pending"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        Json list = Json::array();
        // Newest first, as the server lists them.
        const QList<Request>& requests = _users[user->id].requests;
        // The list is stored oldest first, so walking it backwards yields newest first without
        // sorting.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->status == QLatin1String("PENDING"))
                list.push_back(requestJson(*it));
        }
        response.data(Json{{"requests", list}});
    });
    s.addRoute("GET", QStringLiteral("/api/ai-auth/audit-logs"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        bool ok = false;
        // A missing, non-numeric, zero or negative limit falls back to 50, so "limit=0" does not
        // mean an empty list.
        int limit = request.query.value(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit <= 0)
            limit = 50;
        Json list = Json::array();
        const QList<Request>& requests = _users[user->id].requests;
        // Takes the newest requests of any status, pending ones included, and stops once the limit
        // is reached.
        for (auto it = requests.rbegin(); it != requests.rend() && int(list.size()) < limit; ++it)
            list.push_back(requestJson(*it));
        response.data(Json{{"logs", list}});
    });
    s.addRoute("GET", QStringLiteral("/api/ai-auth/agents"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        Json list = Json::array();
        // The map is ordered by id, so agents are listed in the order they were created, revoked
        // ones among them.
        for (const auto& [id, agent] : _users[user->id].agents)
            list.push_back(agentJson(agent));
        response.data(Json{{"agents", list}});
    });
    s.addRoute("POST", QStringLiteral("/api/ai-auth/agents"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        const Json body = request.json();
        const QString name = textAt(body, "agentName");
        if (name.isEmpty()) {
            response.error(400, QStringLiteral("Agent name is required"));
            return;
        }
        QStringList scopes;
        // Scopes are optional: if they are absent or not an array, the agent is created with an
        // empty scope list.
        if (body.contains("allowedScopes") && body["allowedScopes"].is_array()) {
            for (const Json& scope : body["allowedScopes"])
                scopes.append(JsonReader::textOf(scope));
        }
        const qint64 id = addAgent(user->id, name, scopes);
        const Agent& agent = _users[user->id].agents[id];
        // The one answer that hands out the whole token; agentJson() gives only its prefix.
        response.data(Json{{"agent", agentJson(agent)}, {"agentToken", str(agent.token)}});
        changed(user->id, QStringLiteral("agent_changed"), std::nullopt, id, request.clientId());
    });
    s.addRoute("DELETE", QStringLiteral("/api/ai-auth/agents/{id}"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        const qint64 id = request.pathParams.value(QStringLiteral("id")).toLongLong();
        auto& agents = _users[user->id].agents;
        const auto agent = agents.find(id);
        if (agent == agents.end()) {
            response.error(404, QStringLiteral("Agent not found"));
            return;
        }
        // The agent is marked and not erased, so it stays in the list and its requests still refer
        // to an existing entry. From here on raiseRequest() refuses it, while requests already
        // pending keep their status.
        agent->second.status = QStringLiteral("revoked");
        response.data(Json{{"revoked", true}});
        changed(user->id, QStringLiteral("agent_changed"), std::nullopt, id, request.clientId());
    });
    s.addRoute("DELETE", QStringLiteral("/api/ai-auth/agents/{id}/blocked-domains"),
               [this](FakeRequest& request, FakeResponse& response) {
                   auto* user = _server.authenticate(request, response);
                   if (!user)
                       return;
                   const qint64 id = request.pathParams.value(QStringLiteral("id")).toLongLong();
                   auto& agents = _users[user->id].agents;
                   const auto agent = agents.find(id);
                   if (agent == agents.end()) {
                       response.error(404, QStringLiteral("Agent not found"));
                       return;
                   }
                   agent->second.blockedDomains.removeAll(textAt(request.json(), "domain"));
                   response.data(Json{{"blockedDomains", textArray(agent->second.blockedDomains)}});
                   changed(user->id, QStringLiteral("agent_changed"), std::nullopt, id, request.clientId());
               });
    s.addRoute("GET", QStringLiteral("/api/ai-auth/settings"), [this](FakeRequest& request, FakeResponse& response) {
        if (auto* user = _server.authenticate(request, response))
            response.data(Json{{"aiAuthFrozen", _users[user->id].frozen}});
    });
    s.addRoute("POST", QStringLiteral("/api/ai-auth/settings/freeze"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        const Json body = request.json();
        // Only a real JSON boolean is taken; 1 or "true" gets a 400 and leaves the switch as it
        // was.
        if (!body.is_object() || !body.contains("frozen") || !body["frozen"].is_boolean()) {
            response.error(400, QStringLiteral("frozen must be a boolean"));
            return;
        }
        // Freezing stops new requests in raiseRequest(). Those already pending stay and can still
        // be decided.
        _users[user->id].frozen = body["frozen"].get<bool>();
        response.data(Json{{"aiAuthFrozen", _users[user->id].frozen}});
        changed(user->id, QStringLiteral("settings_changed"), std::nullopt, std::nullopt, request.clientId());
    });
    s.addRoute("GET", QStringLiteral("/api/ai-auth/requests/{id}"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        const Request* found = findRequest(user->id, request.pathParams.value(QStringLiteral("id")));
        if (!found) {
            response.error(404, QStringLiteral("Request not found"));
            return;
        }
        Json json = requestJson(*found);
        // Only this single answer changes its spelling, for instance "PENDING" to "pending"; the
        // lists and the stored status keep upper case, which the comparisons here rely on.
        if (lowerCaseSingleStatus)
            json["status"] = str(found->status.toLower());
        response.data(json);
    });
    s.addRoute("POST", QStringLiteral("/api/ai-auth/requests/{id}/decision"),
               [this](FakeRequest& request, FakeResponse& response) {
                   auto* user = _server.authenticate(request, response);
                   if (!user)
                       return;
                   Request* found = findRequest(user->id, request.pathParams.value(QStringLiteral("id")));
                   if (!found) {
                       response.error(404, QStringLiteral("Request not found"));
                       return;
                   }
                   // A request is decided once. A second decision, or one that comes after expiry,
                   // gets a 409 and changes nothing.
                   if (found->status != QLatin1String("PENDING")) {
                       response.error(409, QStringLiteral("Request already decided"));
                       return;
                   }
                   const Json body = request.json();
                   const QString decision = textAt(body, "decision");
                   if (decision == QLatin1String("APPROVE")) {
                       // Checked before the status is set, so an approval without a bundle leaves
                       // the request pending and it can be sent again.
                       if (textAt(body, "encryptedGrantBundle").isEmpty()) {
                           response.error(400, QStringLiteral("encryptedGrantBundle is required"));
                           return;
                       }
                       found->status = QStringLiteral("APPROVED");
                   } else if (decision == QLatin1String("REJECT") || decision == QLatin1String("REJECT_AND_BLOCK")) {
                       found->status = QStringLiteral("REJECTED");
                       if (decision == QLatin1String("REJECT_AND_BLOCK")) {
                           QStringList& blocked = _users[user->id].agents[found->agentId].blockedDomains;
                           // Stored in lower case to match the lookup in raiseRequest(), and added
                           // only once however often the domain is rejected.
                           const QString domain = found->targetDomain.toLower();
                           if (!blocked.contains(domain))
                               blocked.append(domain);
                       }
                   } else {
                       response.error(400, QStringLiteral("Unknown decision"));
                       return;
                   }
                   // Reached only with a recognised decision, which textAt() finds only in an
                   // object, so the body can be searched by key from here on.
                   found->decision = decision;
                   // Set even when the client sent no grantMode: it then holds an empty text, and
                   // the answer shows "" where an undecided request shows null. The fields below
                   // stay unset when their key is absent.
                   found->grantMode = textAt(body, "grantMode");
                   if (body.contains("encryptedGrantBundle"))
                       found->encryptedGrantBundle = textAt(body, "encryptedGrantBundle");
                   if (body.contains("selectedRecordId") && body["selectedRecordId"].is_number())
                       found->selectedRecordId = body["selectedRecordId"].get<qint64>();
                   if (body.contains("selectedMatchCode"))
                       found->selectedMatchCode = textAt(body, "selectedMatchCode");
                   found->decidedAt = now();
                   response.data(requestJson(*found));
                   changed(user->id, QStringLiteral("request_decided"), found->id, found->agentId, request.clientId());
               });
    s.addRoute("POST", QStringLiteral("/api/ai-auth/push-tokens"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        const Json body = request.json();
        // deviceName stays none when the key is absent, but becomes an empty text when it is
        // present without being a string.
        PushToken token{textAt(body, "platform"), textAt(body, "deviceToken"), textAt(body, "locale"), textAt(body, "pushEnv"),
                        body.is_object() && body.contains("deviceName") ? std::optional<QString>(textAt(body, "deviceName"))
                                                                        : std::nullopt};
        QList<PushToken>& tokens = _users[user->id].pushTokens;
        // The device token is the key: registering it again with another locale replaces the old
        // entry instead of adding a second one. Push tokens publish no event and leave the AI
        // version alone.
        tokens.removeIf([&token](const PushToken& t) { return t.deviceToken == token.deviceToken; });
        tokens.append(token);
        response.data(Json{{"registered", true}});
    });
    s.addRoute("DELETE", QStringLiteral("/api/ai-auth/push-tokens"), [this](FakeRequest& request, FakeResponse& response) {
        auto* user = _server.authenticate(request, response);
        if (!user)
            return;
        const QString deviceToken = textAt(request.json(), "deviceToken");
        // Removing a token that is not registered is no error; the answer is the same either way.
        _users[user->id].pushTokens.removeIf([&deviceToken](const PushToken& t) { return t.deviceToken == deviceToken; });
        response.data(Json{{"removed", true}});
    });
}
