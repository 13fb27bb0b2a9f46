/*
 * Posts and withdraws system notices for pending requests by comparing each synced request list
 * with the set of ids already known. Calls out go over one method channel, while taps and push
 * tokens come back through a handler that must be installed before they can arrive. A first sync
 * runs the initialization, which asks for permission and then collects a tap left from earlier.
 * The known ids are shared by syncing, clearing and tap handling, and a stored push token silences
 * local notices. Every public operation that uses the channel first checks platform support.
 */
#include "core/services/ai_auth/ai_local_notification_service.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/platform/app_lifecycle.h"
#include "core/utils/platform_utils.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QMetaMethod>
#include <QPointer>

namespace {

// Set by the UI test runner; notices stay off under it.
constexpr const char* uiTestRunnerVariable = "QD_UI_TEST_RUNNER";

bool isOhosSystem()
{
    return PlatformUtils::operatingSystem() == QLatin1String("ohos");
}

// Replies have more kinds than success and error. Only an error counts here, so a reply that is
// neither ends an operation without a log line.
bool failed(const ChannelReply& reply)
{
    return reply.kind == ChannelReply::Kind::error;
}

QString failureText(const ChannelReply& reply)
{
    return reply.errorCode + QStringLiteral(": ") + reply.errorMessage;
}

// An unknown scope falls through to its raw name, so a new scope still shows up in the notice
// instead of vanishing from it.
QString shortScopeLabel(const QString& scope)
{
    if (scope == QLatin1String("account"))
        return AppLocalizations::inSessionLanguage().account();
    if (scope == QLatin1String("password"))
        return AppLocalizations::inSessionLanguage().password();
    if (scope == QLatin1String("totp_code"))
        return AppLocaleState::pick(QStringLiteral("动态码"), QStringLiteral("2FA Code"));
    if (scope == QLatin1String("notes"))
        return AppLocaleState::pick(QStringLiteral("安全备注"), QStringLiteral("Notes"));
    return scope;
}

// A coroutine rather than a plain value, so that both branches of the handler's conditional have
// the same task type.
QCoro::Task<ChannelReply> answeredWithNothing()
{
    co_return ChannelReply::success({});
}

} // namespace

AiLocalNotificationService& AiLocalNotificationService::instance()
{
    static AiLocalNotificationService service(MethodChannel::aiNotifications());
    return service;
}

AiLocalNotificationService::AiLocalNotificationService(MethodChannel& channel, QObject* parent)
    : QObject(parent), _channel(channel)
{
}

bool AiLocalNotificationService::isSupported()
{
    // The variable counts by being non-empty, not by its value: "0" switches notices off just as
    // "1" does.
    return isOhosSystem() && qEnvironmentVariableIsEmpty(uiTestRunnerVariable);
}

void AiLocalNotificationService::_installHandler()
{
    if (_handlerInstalled)
        return;
    _handlerInstalled = true;
    // The channel is held by reference and may outlive this object. The guarded pointer turns to
    // null on destruction, and later native calls then get an empty success reply.
    QPointer<AiLocalNotificationService> self(this);
    _channel.setMethodCallHandler([self](const ChannelCall& call) {
        return self ? self->handleNativeCall(call) : answeredWithNothing();
    });
}

QCoro::Task<void> AiLocalNotificationService::initialize()
{
    if (!isSupported())
        co_return;
    // Installed before the first request goes out, so a tap or token that arrives while the
    // permission request is still open finds a handler.
    _installHandler();
    if (_initialized)
        co_return;
    // A second caller during a running initialization waits for its end instead of asking for
    // permission twice. It returns on failure as well as on success, so returning does not prove
    // that initialization worked.
    if (_initializing) {
        co_await qCoro(this, &AiLocalNotificationService::initializationFinished);
        co_return;
    }
    _initializing = true;
    co_await _runInitialization();
    // Cleared before the signal, so a waiter resumed by it can start a new attempt if this one
    // failed.
    _initializing = false;
    emit initializationFinished();
}

QCoro::Task<void> AiLocalNotificationService::_runInitialization()
{
    // Any reply but success leaves _initialized false, so the next initialize() or sync runs the
    // whole sequence again.
    const ChannelReply permission = co_await _channel.invokeMethod(QStringLiteral("requestPermission"));
    if (permission.kind != ChannelReply::Kind::success) {
        if (failed(permission))
            qDebug().noquote() << QStringLiteral("AI 系统通知初始化失败: ") + failureText(permission);
        co_return;
    }
    const ChannelReply pending = co_await _channel.invokeMethod(QStringLiteral("consumePendingTap"));
    if (pending.kind != ChannelReply::Kind::success) {
        if (failed(pending))
            qDebug().noquote() << QStringLiteral("AI 系统通知初始化失败: ") + failureText(pending);
        co_return;
    }
    if (pending.result.isString() && !pending.result.toString().trimmed().isEmpty())
        _reportTap(pending.result.toString());
    // Reached only when both calls succeeded; having no pending tap is still a success.
    _initialized = true;
}

// Local notices are held back when a push token is known, when the app is in the foreground, or
// when its state is unknown. Only a known state other than resumed, without a token, lets them
// through.
bool AiLocalNotificationService::_isSuppressed() const
{
    if (!isOhosSystem())
        return false;
    if (_lastPushToken)
        return true; // remote push carries the alert
    const AppLifecycle* lifecycle = AppLifecycle::instance();
    const std::optional<AppLifecycle::State> state = lifecycle ? lifecycle->currentState() : std::nullopt;
    return !state || *state == AppLifecycle::State::resumed;
}

QString AiLocalNotificationService::noticeTitle(const AiAuthRequestInfo& request)
{
    const QString trimmed = request.agentName.value_or(QString()).trimmed();
    const QString name = trimmed.isEmpty() ? AppLocalizations::inSessionLanguage().aiAgentDefaultName() : trimmed;
    const QStringList scopes = AiGrantCryptoService::sealedScopes(request.requestedScopes);
    // One password or notes scope is enough for the warning title. Account and code scopes alone
    // give the plain title: agent "Bot" then reads "Bot requests ... credentials", without the
    // warning sign.
    const bool sensitive = scopes.contains(QStringLiteral("password")) || scopes.contains(QStringLiteral("notes"));
    const QString domain = request.targetDomain;
    if (sensitive) {
        const QString warning = QStringLiteral("\u26A0\uFE0F ");
        return AppLocaleState::pick(warning + name + QStringLiteral(" 申请 ") + domain + QStringLiteral(" 敏感凭据"),
                                    warning + name + QStringLiteral(" requests sensitive ") + domain + QStringLiteral(" access"));
    }
    return AppLocaleState::pick(name + QStringLiteral(" 申请 ") + domain + QStringLiteral(" 凭据"),
                                name + QStringLiteral(" requests ") + domain + QStringLiteral(" credentials"));
}

QString AiLocalNotificationService::noticeSubtitle(const AiAuthRequestInfo& request)
{
    QStringList labels;
    for (const QString& scope : AiGrantCryptoService::sealedScopes(request.requestedScopes))
        labels.append(shortScopeLabel(scope));
    QString subtitle = labels.join(AppLocalizations::inSessionLanguage().listItemSeparator());
    const QString ip = request.requestIp.value_or(QString());
    if (!ip.isEmpty())
        subtitle += QStringLiteral(" · IP ") + ip;
    return subtitle;
}

QCoro::Task<void> AiLocalNotificationService::syncPendingRequests(QList<AiAuthRequestInfo> requests)
{
    if (!isSupported())
        co_return;
    // A failed initialization does not stop the sync; the notices are still attempted and the ids
    // still recorded.
    if (!_initialized)
        co_await initialize();

    // With known ids {a, b} and requests [b, c, c], fresh becomes [c] and decided becomes [a]. The
    // listed set keeps a repeated id from being announced twice, though pendingCount still counts
    // it and is 3.
    QSet<QString> listed;
    QList<AiAuthRequestInfo> fresh;
    for (const AiAuthRequestInfo& request : requests) {
        if (!_knownRequestIds.contains(request.id) && !listed.contains(request.id))
            fresh.append(request);
        listed.insert(request.id);
    }
    QStringList decided;
    for (const QString& id : std::as_const(_knownRequestIds)) {
        if (!listed.contains(id))
            decided.append(id);
    }
    // Evaluated once, before the first await of the loop, so one sync treats all its new requests
    // alike.
    const bool suppressed = _isSuppressed();
    const qint64 pendingCount = requests.size();
    for (const AiAuthRequestInfo& request : fresh) {
        // Recorded before the await, so a sync that starts while this one is suspended does not
        // announce the request again. Suppressed requests are recorded too and get no notice
        // later, even once the app leaves the foreground.
        _knownRequestIds.insert(request.id);
        if (suppressed)
            continue;
        QCborMap arguments;
        arguments.insert(QStringLiteral("requestId"), request.id);
        arguments.insert(QStringLiteral("title"), noticeTitle(request));
        arguments.insert(QStringLiteral("subtitle"), noticeSubtitle(request));
        arguments.insert(QStringLiteral("body"), request.reason);
        arguments.insert(QStringLiteral("pendingCount"), pendingCount);
        arguments.insert(QStringLiteral("bounceDock"), true);
        const ChannelReply reply = co_await _channel.invokeMethod(QStringLiteral("notifyAiAuthRequest"), arguments);
        if (failed(reply))
            qDebug().noquote() << QStringLiteral("发送 AI 系统通知失败 (") + request.id + QStringLiteral("): ") + failureText(reply);
    }
    if (decided.isEmpty())
        co_return;
    QCborArray ids;
    for (const QString& id : decided) {
        // Forgetting the id means that it would count as new if it were ever listed again.
        _knownRequestIds.remove(id);
        ids.append(id);
    }
    QCborMap arguments;
    arguments.insert(QStringLiteral("requestIds"), ids);
    arguments.insert(QStringLiteral("pendingCount"), pendingCount);
    const ChannelReply reply = co_await _channel.invokeMethod(QStringLiteral("clearAiAuthNotifications"), arguments);
    if (failed(reply))
        qDebug().noquote() << QStringLiteral("清理已裁决 AI 通知失败: ") + failureText(reply);
}

QCoro::Task<void> AiLocalNotificationService::clearAll()
{
    if (!isSupported())
        co_return;
    // Requests that are still pending count as new at the next sync and can be announced again.
    _knownRequestIds.clear();
    QCborMap arguments;
    arguments.insert(QStringLiteral("requestIds"), QCborArray());
    arguments.insert(QStringLiteral("pendingCount"), 0);
    const ChannelReply reply = co_await _channel.invokeMethod(QStringLiteral("clearAiAuthNotifications"), arguments);
    if (failed(reply))
        qDebug().noquote() << QStringLiteral("清理全部 AI 通知失败: ") + failureText(reply);
}

QCoro::Task<void> AiLocalNotificationService::registerRemotePush()
{
    if (!isSupported())
        co_return;
    // Puts the handler in place first, because the token arrives as a separate native call and not
    // in this reply. Registration goes ahead even if initialization failed.
    co_await initialize();
    const ChannelReply reply = co_await _channel.invokeMethod(QStringLiteral("registerRemotePush"));
    if (failed(reply))
        qDebug().noquote() << QStringLiteral("AI 系统通知初始化失败: ") + failureText(reply);
}

std::optional<QString> AiLocalNotificationService::takePendingTapRequestId()
{
    if (!isSupported())
        return std::nullopt;
    std::optional<QString> tap = std::move(_pendingTap);
    // Moving from an optional leaves it engaged with a moved-from string, so the reset is what
    // makes the tap available only once.
    _pendingTap.reset();
    return tap;
}

void AiLocalNotificationService::_reportTap(const QString& requestId)
{
    const QString id = requestId.trimmed();
    if (id.isEmpty())
        return;
    // A tapped request has already been seen, so the next sync must not post a notice for it. If
    // that sync no longer lists it, it is withdrawn like any decided one.
    _knownRequestIds.insert(id);
    // Without a listener the signal would be lost, so the id is kept for
    // takePendingTapRequestId(). There is a single slot, and a later tap replaces an earlier one.
    if (!isSignalConnected(QMetaMethod::fromSignal(&AiLocalNotificationService::notificationTapped))) {
        _pendingTap = id;
        return;
    }
    _pendingTap.reset();
    emit notificationTapped(id);
}

// Takes the call by value because a coroutine keeps its own copy of such a parameter, whereas the
// handler only has a reference. Unknown methods and unusable arguments are answered with an empty
// success.
QCoro::Task<ChannelReply> AiLocalNotificationService::handleNativeCall(ChannelCall call)
{
    if (!call.arguments.isMap())
        co_return ChannelReply::success({});
    if (call.method == QLatin1String("onNotificationTapped")) {
        _reportTap(ChannelCodec::stringArgument(call.arguments, QStringLiteral("requestId")));
    } else if (call.method == QLatin1String("onPushTokenUpdated")) {
        AiPushTokenEvent event;
        event.platform = ChannelCodec::stringArgument(call.arguments, QStringLiteral("platform")).trimmed().toLower();
        event.deviceToken = ChannelCodec::stringArgument(call.arguments, QStringLiteral("deviceToken")).trimmed();
        if (event.platform.isEmpty() || event.deviceToken.isEmpty())
            co_return ChannelReply::success({});
        const QString env = ChannelCodec::stringArgument(call.arguments, QStringLiteral("pushEnv")).trimmed().toLower();
        // Everything except "sandbox", a missing value included, becomes "prod". Trimming and
        // lowercasing come first, so " Sandbox " still matches.
        event.pushEnv = env == QLatin1String("sandbox") ? env : QStringLiteral("prod");
        const QString name = ChannelCodec::stringArgument(call.arguments, QStringLiteral("deviceName")).trimmed();
        if (!name.isEmpty())
            event.deviceName = name;
        // Stored before the signal, so a slot that reads lastPushToken() sees the new token. From
        // here on local notices are suppressed.
        _lastPushToken = event;
        emit pushTokenReported(event);
    }
    co_return ChannelReply::success({});
}
