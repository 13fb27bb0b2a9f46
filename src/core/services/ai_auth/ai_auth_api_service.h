#pragma once

#include "core/models/ai_agent_info.h"
#include "core/models/ai_auth_request_info.h"
#include "core/models/ai_created_agent.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ApiClient;

// The named extras of a decision; an unset one is not sent.
struct AiDecisionOptions
{
    std::optional<QString> encryptedGrantBundle;
    QString grantMode = QStringLiteral("once");
    // 0 counts as not given: no record id 0 exists.
    std::optional<qint64> selectedRecordId;
    std::optional<QString> selectedMatchCode;
};

// Client of the server's AI authorisation service under "/api/ai-auth/": the user's agents,
// their credential requests and the decisions on them, the audit log, the freeze switch and
// native push tokens. Stateless: one call per operation over the session's ApiClient.
//
// Failures: ApiClient's ApiException passes through unchanged; an answer whose "data" is not
// an object, or a model value of the wrong kind, throws FormatException. Request ids come
// from the server and travel in paths, so they are percent-encoded; an id that cannot name a
// path segment ("", "." or "..") is refused before anything is sent.
class AiAuthApiService
{
public:
    static constexpr const char* decisionApprove = "APPROVE";
    static constexpr const char* decisionReject = "REJECT";
    static constexpr const char* decisionRejectAndBlock = "REJECT_AND_BLOCK";
    static constexpr int auditLogLimit = 30;

    explicit AiAuthApiService(std::shared_ptr<ApiClient> client);

    QCoro::Task<QList<AiAuthRequestInfo>> listPendingRequests();
    QCoro::Task<QList<AiAuthRequestInfo>> listAuditLogs();
    QCoro::Task<QList<AiAgentInfo>> listAgents();
    QCoro::Task<AiCreatedAgent> createAgent(QString name, QStringList scopes);
    QCoro::Task<void> revokeAgent(qint64 agentId);
    // The agent's remaining blocked domains.
    QCoro::Task<QStringList> unblockDomain(qint64 agentId, QString domain);
    QCoro::Task<bool> getGlobalFrozen();
    QCoro::Task<bool> setGlobalFrozen(bool frozen);
    // None when the server no longer knows the request (404) or answers no object.
    QCoro::Task<std::optional<AiAuthRequestInfo>> getRequestById(QString requestId);
    QCoro::Task<AiAuthRequestInfo> submitDecision(QString decision, QString requestId, AiDecisionOptions options = {});
    QCoro::Task<void> registerPushToken(std::optional<QString> deviceName, QString deviceToken, QString platform,
                                        QString pushEnv);
    QCoro::Task<void> unregisterPushToken(QString deviceToken);

    // "/api/ai-auth/requests/" + the encoded id; throws ApiException for an unusable id.
    static QString requestPath(const QString& requestId);

    // The readers of the answers, kept apart from the calls so that any bytes can be tried on
    // them. The lists are read from the array under `key` in "data" ("requests" or "logs");
    // a single request is none when "data" is not an object.
    static QList<AiAgentInfo> readAgentList(const Json& answer);
    static QList<AiAuthRequestInfo> readRequestList(const Json& answer, const char* key);
    static std::optional<AiAuthRequestInfo> readRequest(const Json& answer);

private:
    std::shared_ptr<ApiClient> _client;
};
