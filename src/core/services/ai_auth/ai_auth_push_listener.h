#pragma once

#include "core/models/ai_auth_request_info.h"
#include "core/models/unified_ai_changed_event.h"
#include "core/models/unified_ready_event.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <memory>

class AiLocalNotificationService;
class AiPushTokenCoordinator;
class ApiClient;
class UnifiedRealtimeClient;

// The one list of AI credential requests waiting for the user, kept current from the
// server's event stream: "ai_changed" events update it, the "ready" event of each new
// connection and any gap in the AI versions fetch it whole, screens may ask for a fetch. No
// polling timer. It runs while at least one screen holds it (retain/release) and its client
// has a bearer token; it also starts the system notices and the push-token upload.
//
// pendingChanged and aiMetadataChanged are delivered from the event loop, never from inside
// the call that caused them. UI thread only.
class AiAuthPushListener : public QObject
{
    Q_OBJECT
public:
    static AiAuthPushListener& instance();

    AiAuthPushListener(UnifiedRealtimeClient& realtime, AiLocalNotificationService& notices,
                       AiPushTokenCoordinator& pushTokens, QObject* parent = nullptr);
    ~AiAuthPushListener() override;

    void retain(std::shared_ptr<ApiClient> client);
    void release();
    void start(std::shared_ptr<ApiClient> client);
    // Unsubscribes, forgets the client and the AI version, and emits an empty list. The
    // holder count stays as it is.
    void stop();
    // Fetches the pending list (single flight: a caller during a fetch gets the last list at
    // once). Works whether started or not; a failure keeps the last list.
    QCoro::Task<QList<AiAuthRequestInfo>> checkNow(std::shared_ptr<ApiClient> client);

    const QList<AiAuthRequestInfo>& lastPending() const { return _lastPending; }
    int holderCount() const { return _holderCount; }
    bool isStarted() const { return _started; }
    bool isFetching() const { return _fetching; }
    qint64 lastAiVersion() const { return _lastAiVersion; }

signals:
    // pendingStream: every emitted list, newest request first when it came from an event.
    void pendingChanged(const QList<AiAuthRequestInfo>& requests);
    // aiMetadataChangedStream: the AI events that concern agents and settings.
    void aiMetadataChanged(const UnifiedAiChangedEvent& event);

private:
    void _emitPending(QList<AiAuthRequestInfo> requests);
    void _forward(const UnifiedAiChangedEvent& event);
    void _onReady(const UnifiedReadyEvent& event);
    QCoro::Task<void> _onAiChanged(UnifiedAiChangedEvent event);
    void _fetchInBackground(std::shared_ptr<ApiClient> client);

    UnifiedRealtimeClient& _realtime;
    AiLocalNotificationService& _notices;
    AiPushTokenCoordinator& _pushTokens;
    QList<AiAuthRequestInfo> _lastPending;
    int _holderCount = 0;
    bool _started = false;
    bool _fetching = false;
    QMetaObject::Connection _aiSubscription;
    QMetaObject::Connection _readySubscription;
    std::shared_ptr<ApiClient> _boundClient;
    qint64 _lastAiVersion = 0;
};
