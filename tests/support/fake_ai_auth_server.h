#pragma once

#include "core/utils/json_reader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

class FakeServer;

// The server's AI authorisation service under "/api/ai-auth/" for the fake server: agents,
// their requests, decisions with the sealed grant, the audit log, the freeze switch, blocked
// domains and push tokens, per user. Every change bumps the user's AI version and publishes
// "ai_changed" on the user's streams (with the changing client's id as "originClientId";
// changes made by an agent carry none). The ready event reads the version and the pending
// count from the user.
//
// Agent side (test-only calls): raiseRequest() stands for an agent asking for a credential
// with its one-time public key; decisionOf() reads back what the user decided and the grant
// bundle the agent would fetch.
class FakeAiAuthServer
{
public:
    struct Agent
    {
        qint64 id = 0;
        QString agentName;
        QString token;
        QStringList allowedScopes;
        QStringList blockedDomains;
        QString status = QStringLiteral("active");
        QString createdAt;
    };

    struct Request
    {
        QString id;
        qint64 agentId = 0;
        QString agentName;
        QString targetDomain;
        std::optional<QString> accountHint;
        QStringList requestedScopes;
        QString reason;
        QString ephemeralPubKey;
        std::optional<QString> matchCode;
        QStringList matchCodeOptions;
        QString status = QStringLiteral("PENDING");
        std::optional<QString> requestIp;
        QString createdAt;
        // The decision as the app sent it.
        std::optional<QString> decision;
        std::optional<QString> grantMode;
        std::optional<QString> encryptedGrantBundle;
        std::optional<qint64> selectedRecordId;
        std::optional<QString> selectedMatchCode;
        QString decidedAt;
    };

    struct PushToken
    {
        QString platform, deviceToken, locale, pushEnv;
        std::optional<QString> deviceName;
    };

    struct UserState
    {
        std::map<qint64, Agent> agents;
        QList<Request> requests; // oldest first
        bool frozen = false;
        QList<PushToken> pushTokens;
    };

    // What an agent asks for.
    struct RequestSpec
    {
        QString targetDomain;
        QStringList scopes;
        QString ephemeralPubKey;
        QString reason = QStringLiteral("Sign in to deploy the release");
        std::optional<QString> accountHint;
        std::optional<QString> matchCode;
        QStringList matchCodeOptions;
        std::optional<QString> requestIp = QStringLiteral("203.0.113.7");
        // Taken as the request id when set (ids are the server's texts).
        std::optional<QString> id;
    };

    explicit FakeAiAuthServer(FakeServer& server);

    void installRoutes();

    UserState& user(qint64 userId) { return _users[userId]; }

    // Agent side. A new agent bound for the user (as the app would through the API).
    qint64 addAgent(qint64 userId, const QString& name, const QStringList& scopes);
    // A new pending request of the agent; none when the service is frozen, the agent is not
    // active or the domain is blocked for it. Publishes "request_created".
    std::optional<QString> raiseRequest(qint64 userId, qint64 agentId, const RequestSpec& spec);
    // The request as the agent sees it after the user's decision.
    std::optional<Request> decisionOf(qint64 userId, const QString& requestId) const;
    // Lets a pending request run out (the server's own expiry); publishes "request_decided".
    void expireRequest(qint64 userId, const QString& requestId);

    // The status text of a single request answer in lower case, as some servers write it.
    bool lowerCaseSingleStatus = false;

    static Json agentJson(const Agent& agent);
    static Json requestJson(const Request& request);

private:
    // Bumps the AI version and publishes the event.
    void changed(qint64 userId, const QString& op, const std::optional<QString>& requestId,
                 std::optional<qint64> agentId, const QString& originClientId);
    void refreshPendingCount(qint64 userId);
    Request* findRequest(qint64 userId, const QString& requestId);

    FakeServer& _server;
    std::map<qint64, UserState> _users;
    qint64 _nextAgentId = 501;
    int _nextRequestNumber = 1;
};
