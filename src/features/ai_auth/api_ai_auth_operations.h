#pragma once

#include "features/ai_auth/ai_auth_operations.h"

#include <memory>

class AiAuthPushListener;
class ApiClient;

// The AI operations over the server client of the signed-in user and the app's one
// pending-request listener.
class ApiAiAuthOperations : public AiAuthOperations
{
    Q_OBJECT
public:
    // `listener`: the app's one pending-request listener.
    ApiAiAuthOperations(std::shared_ptr<ApiClient> client, AiAuthPushListener& listener, QObject* parent = nullptr);
    // A reference still held is given back.
    ~ApiAiAuthOperations() override;

    QCoro::Task<bool> getGlobalFrozen() override;
    QCoro::Task<bool> setGlobalFrozen(bool frozen) override;
    QCoro::Task<QList<AiAgentInfo>> listAgents() override;
    QCoro::Task<QList<AiAuthRequestInfo>> listPendingRequests() override;
    QCoro::Task<QList<AiAuthRequestInfo>> listAuditLogs() override;
    QCoro::Task<AiCreatedAgent> createAgent(QString name, QStringList scopes) override;
    QCoro::Task<void> revokeAgent(qint64 agentId) override;
    QCoro::Task<QStringList> unblockDomain(qint64 agentId, QString domain) override;
    QCoro::Task<AiAuthRequestInfo> submitDecision(QString decision, QString requestId,
                                                  AiDecisionOptions options) override;

    void retainListener() override;
    void releaseListener() override;
    QCoro::Task<QList<AiAuthRequestInfo>> checkNow() override;
    QList<AiAuthRequestInfo> lastPending() const override;

private:
    std::shared_ptr<ApiClient> _client;
    AiAuthPushListener& _listener;
    int _retained = 0;
};
