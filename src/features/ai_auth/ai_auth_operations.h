#pragma once

#include "core/models/ai_agent_info.h"
#include "core/models/ai_auth_request_info.h"
#include "core/models/ai_created_agent.h"
#include "core/models/unified_ai_changed_event.h"
#include "core/services/ai_auth/ai_auth_api_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// What the AI screens need of the server's AI authorisation service and of the pending-request
// listener, over the signed-in user's client. ApiAiAuthOperations is the app's; tests use a
// fake. Failures pass to the caller unchanged.
class AiAuthOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<bool> getGlobalFrozen() = 0;
    // The server's freeze flag after the change.
    virtual QCoro::Task<bool> setGlobalFrozen(bool frozen) = 0;
    virtual QCoro::Task<QList<AiAgentInfo>> listAgents() = 0;
    virtual QCoro::Task<QList<AiAuthRequestInfo>> listPendingRequests() = 0;
    virtual QCoro::Task<QList<AiAuthRequestInfo>> listAuditLogs() = 0;
    virtual QCoro::Task<AiCreatedAgent> createAgent(QString name, QStringList scopes) = 0;
    virtual QCoro::Task<void> revokeAgent(qint64 agentId) = 0;
    virtual QCoro::Task<QStringList> unblockDomain(qint64 agentId, QString domain) = 0;
    virtual QCoro::Task<AiAuthRequestInfo> submitDecision(QString decision, QString requestId,
                                                          AiDecisionOptions options) = 0;

    // The shared pending-request listener: one reference per holder, a fetch on demand, the
    // last list it published.
    virtual void retainListener() = 0;
    virtual void releaseListener() = 0;
    virtual QCoro::Task<QList<AiAuthRequestInfo>> checkNow() = 0;
    virtual QList<AiAuthRequestInfo> lastPending() const = 0;

signals:
    void pendingChanged(const QList<AiAuthRequestInfo>& requests);
    // Agent and settings changes of the server.
    void metadataChanged(const UnifiedAiChangedEvent& event);
};
