#pragma once

#include "core/api/api_exception.h"
#include "features/ai_auth/ai_auth_operations.h"

#include <QCoro/QCoroSignal>
#include <QPair>
#include <memory>
#include <optional>

// The AI server and listener as the AI screens see them, set by the test; every call is
// counted or recorded. A held call waits until the test calls release().
class FakeAiAuthOperations : public AiAuthOperations
{
    Q_OBJECT
public:
    bool frozen = false;
    QList<AiAgentInfo> agents;
    QList<AiAuthRequestInfo> pendingList;
    QList<AiAuthRequestInfo> audit;
    QList<AiAuthRequestInfo> listenerList;
    // The text of an ApiException every server call throws, when set.
    std::optional<QString> failWith;
    // Whether setGlobalFrozen answers the asked flag or this one.
    std::optional<bool> frozenAnswer;
    bool holdCalls = false;
    // When set, a check ends only when the test destroys this object.
    QObject* checkGate = nullptr;

    int frozenReads = 0, agentLists = 0, pendingLists = 0, auditLists = 0, checks = 0;
    int retains = 0, releases = 0;
    QList<bool> frozenWrites;
    QList<QPair<QString, QStringList>> created;
    QList<qint64> revoked;
    QList<QPair<qint64, QString>> unblocked;
    struct Decision
    {
        QString decision;
        QString requestId;
        AiDecisionOptions options;
    };
    QList<Decision> decisions;

    void release() { emit released(); }
    int loads() const { return agentLists; }

    QCoro::Task<bool> getGlobalFrozen() override
    {
        ++frozenReads;
        co_await gate();
        co_return copyOf(frozen);
    }
    QCoro::Task<bool> setGlobalFrozen(bool value) override
    {
        frozenWrites.append(value);
        co_await gate();
        frozen = frozenAnswer.value_or(value);
        co_return copyOf(frozen);
    }
    QCoro::Task<QList<AiAgentInfo>> listAgents() override
    {
        ++agentLists;
        co_await gate();
        co_return copyOf(agents);
    }
    QCoro::Task<QList<AiAuthRequestInfo>> listPendingRequests() override
    {
        ++pendingLists;
        co_await gate();
        co_return copyOf(pendingList);
    }
    QCoro::Task<QList<AiAuthRequestInfo>> listAuditLogs() override
    {
        ++auditLists;
        co_await gate();
        co_return copyOf(audit);
    }
    QCoro::Task<AiCreatedAgent> createAgent(QString name, QStringList scopes) override
    {
        created.append({name, scopes});
        co_await gate();
        AiCreatedAgent agent;
        agent.agent.id = 900 + created.size();
        agent.agent.agentName = name;
        agent.agent.tokenPrefix = QStringLiteral("qdag_ab12");
        agent.agent.allowedScopes = scopes;
        agent.agentToken = QStringLiteral("qdag_ab12_secret_token_") + QString::number(created.size());
        agents.append(agent.agent);
        co_return agent;
    }
    QCoro::Task<void> revokeAgent(qint64 agentId) override
    {
        revoked.append(agentId);
        co_await gate();
        for (AiAgentInfo& agent : agents)
            if (agent.id == agentId)
                agent.status = QStringLiteral("revoked");
    }
    QCoro::Task<QStringList> unblockDomain(qint64 agentId, QString domain) override
    {
        unblocked.append({agentId, domain});
        co_await gate();
        co_return QStringList();
    }
    QCoro::Task<AiAuthRequestInfo> submitDecision(QString decision, QString requestId,
                                                  AiDecisionOptions options) override
    {
        decisions.append({decision, requestId, options});
        co_await gate();
        AiAuthRequestInfo answer;
        answer.id = requestId;
        answer.status = decision == QLatin1String("APPROVE") ? QStringLiteral("APPROVED") : QStringLiteral("REJECTED");
        co_return answer;
    }

    void retainListener() override { ++retains; }
    void releaseListener() override { ++releases; }
    QCoro::Task<QList<AiAuthRequestInfo>> checkNow() override
    {
        ++checks;
        if (checkGate) {
            // Waits on the test's own object: the fake may go with its banner meanwhile.
            QObject* gate = checkGate;
            co_await qCoro(gate, &QObject::destroyed);
            co_return {};
        }
        co_return copyOf(listenerList);
    }
    QList<AiAuthRequestInfo> lastPending() const override { return listenerList; }

    // What the listener publishes.
    void publish(const QList<AiAuthRequestInfo>& list)
    {
        listenerList = list;
        emit pendingChanged(list);
    }

signals:
    void released();

private:
    // GCC 12 moves from a member named in co_return; the fake's lists must stay.
    template <typename T>
    static T copyOf(const T& value)
    {
        return value;
    }
    QCoro::Task<void> gate()
    {
        if (holdCalls)
            co_await qCoro(this, &FakeAiAuthOperations::released);
        if (failWith)
            throw ApiException(*failWith);
    }
};
