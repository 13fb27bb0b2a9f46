/*
 * Carries the AI calls to the server through the shared client, and the pending-request work to
 * the app's one listener. A server call builds a service, starts its task and awaits it, while
 * retaining, releasing and checking go straight to the listener. The listener's signals are passed
 * on as this object's own, and the references taken here are counted so that destruction can
 * settle them.
 */
#include "features/ai_auth/api_ai_auth_operations.h"

#include "core/services/ai_auth/ai_auth_push_listener.h"

// Each call makes its own service in its frame, so a call outlives these operations safely.

ApiAiAuthOperations::ApiAiAuthOperations(std::shared_ptr<ApiClient> client, AiAuthPushListener& listener,
                                         QObject* parent)
    : AiAuthOperations(parent), _client(std::move(client)), _listener(listener)
{
    connect(&_listener, &AiAuthPushListener::pendingChanged, this, &AiAuthOperations::pendingChanged);
    connect(&_listener, &AiAuthPushListener::aiMetadataChanged, this, &AiAuthOperations::metadataChanged);
}

ApiAiAuthOperations::~ApiAiAuthOperations()
{
    // releaseListener lowers the count by one each pass, so the loop ends at 0: two references
    // still held make two release calls.
    while (_retained > 0)
        releaseListener();
}

QCoro::Task<bool> ApiAiAuthOperations::getGlobalFrozen()
{
    // Members are read only before the wait; nothing after it touches this object, which may be
    // gone by then. The other server calls keep to the same rule.
    AiAuthApiService api(_client);
    auto task = api.getGlobalFrozen();
    co_return co_await std::move(task);
}

QCoro::Task<bool> ApiAiAuthOperations::setGlobalFrozen(bool frozen)
{
    AiAuthApiService api(_client);
    auto task = api.setGlobalFrozen(frozen);
    co_return co_await std::move(task);
}

QCoro::Task<QList<AiAgentInfo>> ApiAiAuthOperations::listAgents()
{
    AiAuthApiService api(_client);
    auto task = api.listAgents();
    co_return co_await std::move(task);
}

QCoro::Task<QList<AiAuthRequestInfo>> ApiAiAuthOperations::listPendingRequests()
{
    AiAuthApiService api(_client);
    auto task = api.listPendingRequests();
    co_return co_await std::move(task);
}

QCoro::Task<QList<AiAuthRequestInfo>> ApiAiAuthOperations::listAuditLogs()
{
    AiAuthApiService api(_client);
    auto task = api.listAuditLogs();
    co_return co_await std::move(task);
}

QCoro::Task<AiCreatedAgent> ApiAiAuthOperations::createAgent(QString name, QStringList scopes)
{
    AiAuthApiService api(_client);
    // The arguments came by value and belong to this frame, so they can be moved on.
    auto task = api.createAgent(std::move(name), std::move(scopes));
    co_return co_await std::move(task);
}

QCoro::Task<void> ApiAiAuthOperations::revokeAgent(qint64 agentId)
{
    AiAuthApiService api(_client);
    auto task = api.revokeAgent(agentId);
    co_await std::move(task);
}

QCoro::Task<QStringList> ApiAiAuthOperations::unblockDomain(qint64 agentId, QString domain)
{
    AiAuthApiService api(_client);
    auto task = api.unblockDomain(agentId, std::move(domain));
    co_return co_await std::move(task);
}

QCoro::Task<AiAuthRequestInfo> ApiAiAuthOperations::submitDecision(QString decision, QString requestId,
                                                                   AiDecisionOptions options)
{
    AiAuthApiService api(_client);
    auto task = api.submitDecision(std::move(decision), std::move(requestId), std::move(options));
    co_return co_await std::move(task);
}

void ApiAiAuthOperations::retainListener()
{
    // Counted here as well, so that this object gives back only what it took itself.
    ++_retained;
    _listener.retain(_client);
}

void ApiAiAuthOperations::releaseListener()
{
    // A release without a matching retain stops here and never reaches the listener that others
    // share.
    if (_retained == 0)
        return;
    --_retained;
    _listener.release();
}

QCoro::Task<QList<AiAuthRequestInfo>> ApiAiAuthOperations::checkNow()
{
    // Not a coroutine: the listener's own task goes straight to the caller.
    return _listener.checkNow(_client);
}

QList<AiAuthRequestInfo> ApiAiAuthOperations::lastPending() const
{
    return _listener.lastPending();
}
