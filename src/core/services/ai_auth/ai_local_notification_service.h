#pragma once

#include "core/models/ai_auth_request_info.h"
#include "core/models/ai_push_token_event.h"
#include "core/utils/channel_codec.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class MethodChannel;

// System notices for pending AI requests, over the channel
// "com.quendrel.totp/ai_notifications": a notice per new request, withdrawal of decided ones,
// taps reported back, remote-push registration and the push token the platform obtains.
//
// Only HarmonyOS has a native side. Everywhere else (the desktop systems included) every
// operation returns at once without touching the channel, and no tap or token ever arrives;
// the state below is kept all the same so another platform's channel can be added.
// Failures of the channel are logged and never reach the caller.
class AiLocalNotificationService : public QObject
{
    Q_OBJECT
public:
    static AiLocalNotificationService& instance();

    explicit AiLocalNotificationService(MethodChannel& channel, QObject* parent = nullptr);

    // Whether this platform has the native side.
    static bool isSupported();

    QCoro::Task<void> initialize();
    QCoro::Task<void> syncPendingRequests(QList<AiAuthRequestInfo> requests);
    QCoro::Task<void> clearAll();
    QCoro::Task<void> registerRemotePush();
    // The tap that arrived while nobody listened, once.
    std::optional<QString> takePendingTapRequestId();

    const std::optional<AiPushTokenEvent>& lastPushToken() const { return _lastPushToken; }

    // A call from the native side; public for tests.
    QCoro::Task<ChannelReply> handleNativeCall(ChannelCall call);

    // The notice title of a request, in the current language.
    static QString noticeTitle(const AiAuthRequestInfo& request);
    static QString noticeSubtitle(const AiAuthRequestInfo& request);

signals:
    // notificationTapStream
    void notificationTapped(const QString& requestId);
    // pushTokenStream
    void pushTokenReported(const AiPushTokenEvent& event);
    // The one initialization in flight ended (joined by concurrent callers).
    void initializationFinished();

private:
    QCoro::Task<void> _runInitialization();
    void _reportTap(const QString& requestId);
    void _installHandler();
    bool _isSuppressed() const;

    MethodChannel& _channel;
    bool _initialized = false;
    bool _handlerInstalled = false;
    bool _initializing = false;
    std::optional<QString> _pendingTap;
    std::optional<AiPushTokenEvent> _lastPushToken;
    QSet<QString> _knownRequestIds;
};
