/*
 * Keeps the server informed of the device's push token while a signed-in client is bound. Tokens
 * come from the notice service, either through its signal or as the last reported one, and both
 * ways meet in _uploadIfNeeded, which skips an upload whose key equals the last successful one.
 * Log-out clears this state first and then starts a withdrawal that may outlive the wait for it.
 * Failed uploads and withdrawals are logged and not passed on.
 */
#include "core/services/account/ai_push_token_coordinator.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/services/ai_auth/ai_auth_api_service.h"
#include "core/services/ai_auth/ai_local_notification_service.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QDebug>

namespace {

// Runs the withdrawal to its end whoever still waits; tells the waiter when it is over.
QCoro::Task<void> withdraw(std::unique_ptr<AiAuthApiService> api, QString deviceToken, std::shared_ptr<bool> settled,
                           QPointer<AiPushTokenCoordinator> owner)
{
    // Nobody awaits this task, so an exception leaving it would reach no one. The catch also makes
    // sure that the waiter is told after a failure.
    try {
        co_await api->unregisterPushToken(deviceToken);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("注销推送设备令牌失败（已忽略，不阻塞退出）: ") + QString::fromUtf8(error.what());
    }
    *settled = true;
    // The QPointer turns null if the coordinator is destroyed during the request, so the signal is
    // emitted only on a living object.
    if (owner)
        emit owner->_unregisterSettled();
}

} // namespace

AiPushTokenCoordinator& AiPushTokenCoordinator::instance()
{
    static AiPushTokenCoordinator coordinator;
    return coordinator;
}

AiPushTokenCoordinator::AiPushTokenCoordinator(AiLocalNotificationService* notices, QObject* parent)
    : QObject(parent), _notices(notices)
{
}

AiPushTokenCoordinator::~AiPushTokenCoordinator() = default;

AiLocalNotificationService& AiPushTokenCoordinator::notices() const
{
    return _notices ? *_notices : AiLocalNotificationService::instance();
}

std::unique_ptr<AiAuthApiService> AiPushTokenCoordinator::_apiFor(std::shared_ptr<ApiClient> client) const
{
    return std::make_unique<AiAuthApiService>(std::move(client));
}

// Joins everything that should cause a new upload when it changes. After a switch from Chinese to
// English only the last part differs, "zh" to "en", and the next syncIfBound uploads again.
std::optional<QString> AiPushTokenCoordinator::uploadKey(const AiPushTokenEvent& event) const
{
    if (!ApiClient::hasToken(_boundClient))
        return std::nullopt;
    // Held in memory only: it carries the bearer token.
    return QStringList{*_boundClient->authToken(), event.platform, event.deviceToken, event.pushEnv,
                       AppLocaleState::isZh() ? QStringLiteral("zh") : QStringLiteral("en")}
        .join(QLatin1Char('|'));
}

QCoro::Task<void> AiPushTokenCoordinator::bind(std::shared_ptr<ApiClient> client)
{
    if (!ApiClient::hasToken(client))
        co_return;
    _boundClient = std::move(client);
    // The flag keeps a second bind from adding a second connection, which would run the handler
    // twice per event.
    if (!_subscribed) {
        _subscribed = true;
        connect(&notices(), &AiLocalNotificationService::pushTokenReported, this,
                [this](const AiPushTokenEvent& event) { _uploadIfNeeded(event); });
    }
    co_await notices().registerRemotePush();
    // Covers a token reported before the connection existed, whose signal was missed.
    if (const std::optional<AiPushTokenEvent> last = notices().lastPushToken())
        co_await _uploadIfNeeded(*last);
}

QCoro::Task<void> AiPushTokenCoordinator::syncIfBound()
{
    if (!ApiClient::hasToken(_boundClient))
        co_return;
    if (const std::optional<AiPushTokenEvent> last = notices().lastPushToken())
        co_await _uploadIfNeeded(*last);
}

void AiPushTokenCoordinator::unbind()
{
    _boundClient.reset();
}

QCoro::Task<void> AiPushTokenCoordinator::_uploadIfNeeded(AiPushTokenEvent event)
{
    const std::optional<QString> key = uploadKey(event);
    if (!key || key == _lastUploadedKey || _uploading)
        co_return; // dropped, not queued: the next event or syncIfBound tries again
    // Set before the first suspension, so a call arriving while the request runs is turned away.
    // The catch lets control reach the reset below after a failure too.
    _uploading = true;
    try {
        auto api = _apiFor(_boundClient);
        co_await api->registerPushToken(event.deviceName, event.deviceToken, event.platform, event.pushEnv);
        // Recorded only after the request succeeded, so a failed upload can be tried again with
        // the same key.
        _lastUploadedKey = key;
        _lastUploadedEvent = event;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("上报原生推送设备令牌失败: ") + QString::fromUtf8(error.what());
    }
    _uploading = false;
}

QCoro::Task<void> AiPushTokenCoordinator::unregisterCurrentToken(std::shared_ptr<ApiClient> apiClient)
{
    // The token is copied before the state is cleared. The one last uploaded is preferred, as it
    // is the one the server knows; the last reported one is the fallback.
    std::optional<QString> deviceToken;
    if (_lastUploadedEvent)
        deviceToken = _lastUploadedEvent->deviceToken;
    else if (const std::optional<AiPushTokenEvent> last = notices().lastPushToken())
        deviceToken = last->deviceToken;
    // Cleared before any waiting and even when no request follows, so a later bind uploads the
    // same token again.
    _lastUploadedKey.reset();
    _lastUploadedEvent.reset();
    _boundClient.reset();
    if (!ApiClient::hasToken(apiClient) || !deviceToken)
        co_return;
    // Shared ownership, because the withdrawal may still write the flag after this coroutine has
    // timed out and gone.
    auto settled = std::make_shared<bool>(false);
    withdraw(_apiFor(std::move(apiClient)), *deviceToken, settled, QPointer<AiPushTokenCoordinator>(this));
    // A QCoro task starts running at once, so the withdrawal may already be over and its signal
    // emitted. Waiting then would miss it and last the full timeout.
    if (*settled)
        co_return;
    const auto finished = co_await qCoro(this, &AiPushTokenCoordinator::_unregisterSettled, unregisterTimeout);
    if (!finished && !*settled)
        qDebug().noquote() << QStringLiteral("注销推送设备令牌失败（已忽略，不阻塞退出）: timed out");
}
