/*
 * Feeds two realtime signals and direct fetch calls into one pending list. A ready event decides
 * whether that list may be stale and needs a full fetch; a change event patches it in place or
 * falls back to checkNow. Each new list, fetched or patched, passes through _emitPending, which
 * stores it, hands it to the notices while started, and queues the signal. _lastAiVersion links
 * the two event kinds by showing whether something was missed, and stop sets it back to zero.
 */
#include "core/services/ai_auth/ai_auth_push_listener.h"

#include "core/api/api_client.h"
#include "core/api/unified_realtime_client.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/ai_auth/ai_auth_api_service.h"
#include "core/services/ai_auth/ai_local_notification_service.h"

#include <QDebug>
#include <QPointer>

namespace {

// Runs a task nobody waits for; the services it calls log their own failures.
QCoro::Task<void> runDetached(QCoro::Task<void> task)
{
    // QCoro starts a task at once and keeps its coroutine alive after the returned Task is
    // dropped, so callers may ignore the result. The exception is caught here because nobody
    // awaits this task to receive it.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qDebug() << "[AiAuthPushListener]" << error.what();
    }
}

QCoro::Task<void> withoutResult(QCoro::Task<QList<AiAuthRequestInfo>> task)
{
    co_await std::move(task);
}

} // namespace

AiAuthPushListener& AiAuthPushListener::instance()
{
    static AiAuthPushListener listener(UnifiedRealtimeClient::instance(), AiLocalNotificationService::instance(),
                                       AiPushTokenCoordinator::instance());
    return listener;
}

AiAuthPushListener::AiAuthPushListener(UnifiedRealtimeClient& realtime, AiLocalNotificationService& notices,
                                       AiPushTokenCoordinator& pushTokens, QObject* parent)
    : QObject(parent), _realtime(realtime), _notices(notices), _pushTokens(pushTokens)
{
}

AiAuthPushListener::~AiAuthPushListener()
{
    QObject::disconnect(_aiSubscription);
    QObject::disconnect(_readySubscription);
}

// The holder is counted even when start turns the client away for lacking a token, so each retain
// still needs its release.
void AiAuthPushListener::retain(std::shared_ptr<ApiClient> client)
{
    ++_holderCount;
    start(std::move(client));
}

void AiAuthPushListener::release()
{
    if (_holderCount > 0)
        --_holderCount;
    if (_holderCount == 0)
        stop();
}

void AiAuthPushListener::start(std::shared_ptr<ApiClient> client)
{
    if (!ApiClient::hasToken(client))
        return;
    _boundClient = client;
    // When already running, only the client is swapped. Subscribing and retaining again would
    // handle each event twice and leave stop, which releases once, one release short.
    if (_started) {
        _realtime.ensureConnected(client);
        runDetached(_pushTokens.syncIfBound());
        return;
    }
    _started = true;
    runDetached(_notices.initialize());
    runDetached(_pushTokens.bind(client));
    // Both subscriptions come before the realtime client is retained, so an event raised while it
    // connects already has a receiver.
    _aiSubscription = connect(&_realtime, &UnifiedRealtimeClient::aiChanged, this,
                              [this](const UnifiedAiChangedEvent& event) { runDetached(_onAiChanged(event)); });
    _readySubscription = connect(&_realtime, &UnifiedRealtimeClient::readyReceived, this,
                                 [this](const UnifiedReadyEvent& event) { _onReady(event); });
    _realtime.retain(client);
    _fetchInBackground(client);
}

void AiAuthPushListener::stop()
{
    if (_started)
        _realtime.release();
    // Cleared before _emitPending below, which then skips the notices; clearAll deals with those.
    _started = false;
    QObject::disconnect(_aiSubscription);
    QObject::disconnect(_readySubscription);
    _aiSubscription = {};
    _readySubscription = {};
    _boundClient.reset();
    _lastAiVersion = 0;
    _pushTokens.unbind();
    runDetached(_notices.clearAll());
    _emitPending({});
}

void AiAuthPushListener::_fetchInBackground(std::shared_ptr<ApiClient> client)
{
    runDetached(withoutResult(checkNow(std::move(client))));
}

QCoro::Task<QList<AiAuthRequestInfo>> AiAuthPushListener::checkNow(std::shared_ptr<ApiClient> client)
{
    // A copy: co_return of a member would move the kept list out.
    if (!ApiClient::hasToken(client) || _fetching)
        co_return QList<AiAuthRequestInfo>(_lastPending);
    // Set before the first suspension, so a second caller arriving while the request is under way
    // takes the early return above.
    _fetching = true;
    try {
        AiAuthApiService api(client);
        QList<AiAuthRequestInfo> list = co_await api.listPendingRequests();
        _fetching = false;
        _emitPending(list);
        co_return list;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("AI 授权待处理列表拉取失败: ") + QString::fromUtf8(error.what());
    }
    _fetching = false;
    co_return QList<AiAuthRequestInfo>(_lastPending);
}

void AiAuthPushListener::_emitPending(QList<AiAuthRequestInfo> requests)
{
    // Stored at once, so lastPending() is already current while the signal still waits in the
    // event queue.
    _lastPending = requests;
    if (_started)
        runDetached(_notices.syncPendingRequests(requests));
    QPointer<AiAuthPushListener> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, requests = std::move(requests)] {
            if (self)
                emit self->pendingChanged(requests);
        },
        Qt::QueuedConnection);
}

void AiAuthPushListener::_forward(const UnifiedAiChangedEvent& event)
{
    QPointer<AiAuthPushListener> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, event] {
            if (self)
                emit self->aiMetadataChanged(event);
        },
        Qt::QueuedConnection);
}

void AiAuthPushListener::_onReady(const UnifiedReadyEvent& event)
{
    if (!_started || !_boundClient)
        return;
    // With 5 stored, a ready event carrying 8 counts as advanced; with 0 stored there is nothing
    // to compare with. A non-empty local list also leads to a fetch, since its requests may have
    // been decided while disconnected.
    const bool advanced = _lastAiVersion > 0 && event.aiUpdatedAt > _lastAiVersion;
    if (event.aiUpdatedAt > _lastAiVersion)
        _lastAiVersion = event.aiUpdatedAt;
    if (event.pendingAiCount >= 1 || !_lastPending.isEmpty() || advanced)
        _fetchInBackground(_boundClient);
}

QCoro::Task<void> AiAuthPushListener::_onAiChanged(UnifiedAiChangedEvent event)
{
    if (!_started || !_boundClient)
        co_return;
    // Held locally because stop may reset _boundClient during a co_await.
    const std::shared_ptr<ApiClient> client = _boundClient;
    // With 7 stored, an event going from 7 to 8 follows on, while one going from 9 to 10 is a gap
    // and makes the list be fetched whole. A version below 1 on either side counts as unknown, not
    // as a gap.
    const bool gap = event.prevSyncVersion >= 1 && _lastAiVersion >= 1 && event.prevSyncVersion != _lastAiVersion;
    if (event.syncVersion > _lastAiVersion)
        _lastAiVersion = event.syncVersion;

    if (gap) {
        co_await checkNow(client);
        _forward(event);
        co_return;
    }
    if (event.op == QLatin1String("request_created") && event.requestId) {
        std::optional<AiAuthRequestInfo> request;
        bool fetched = false;
        try {
            AiAuthApiService api(client);
            request = co_await api.getRequestById(*event.requestId);
            fetched = true;
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("单条拉取 AI 审批申请失败: ") + QString::fromUtf8(error.what());
        }
        if (fetched && request && request->status == QLatin1String("pending")) {
            // Read the list as it stands now: one emitted during the fetch is not lost.
            QList<AiAuthRequestInfo> list{*request};
            // Skipping the same id keeps a repeated event from listing a request twice: A, B with
            // news of B becomes B, A.
            for (const AiAuthRequestInfo& other : std::as_const(_lastPending)) {
                if (other.id != request->id)
                    list.append(other);
            }
            _emitPending(std::move(list));
            co_return;
        }
        // Reached when the single fetch failed, found nothing or found a request no longer
        // pending. It stands outside the handler because C++ forbids co_await inside a catch
        // block.
        co_await checkNow(client);
        co_return;
    }
    if (event.op == QLatin1String("request_decided") && event.requestId) {
        QList<AiAuthRequestInfo> list;
        for (const AiAuthRequestInfo& other : std::as_const(_lastPending)) {
            if (other.id != *event.requestId)
                list.append(other);
        }
        // Needs no server call. The list is queued before the event, so receivers see
        // pendingChanged first.
        _emitPending(std::move(list));
        _forward(event);
        co_return;
    }
    if (event.op == QLatin1String("agent_changed") || event.op == QLatin1String("settings_changed"))
        _forward(event);
}
