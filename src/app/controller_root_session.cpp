#include "app/controller_root_session.h"

#include "core/api/unified_realtime_client.h"
#include "core/services/telemetry/install_tracking_service.h"
#include "core/services/sync/vault_sync_coordinator.h"

QCoro::Task<std::shared_ptr<RootSession>> ControllerRootSession::bootstrap(SessionBootstrapOptions options)
{
    InstallTrackingService* installTracking = options.services.installTracking;
    UnifiedRealtimeClient* realtime = options.services.realtime;
    auto task = SessionController::bootstrap(std::move(options));
    std::unique_ptr<SessionController> controller = co_await std::move(task);
    std::shared_ptr<RootSession> session =
        std::make_shared<ControllerRootSession>(std::move(controller), installTracking, realtime);
    co_return session;
}

ControllerRootSession::ControllerRootSession(std::unique_ptr<SessionController> controller,
                                             InstallTrackingService* installTracking, UnifiedRealtimeClient* realtime)
    : _controller(std::move(controller)),
      _installTracking(installTracking ? *installTracking : InstallTrackingService::instance()),
      _realtime(realtime ? *realtime : UnifiedRealtimeClient::instance())
{
    connect(_controller.get(), &SessionController::changed, this, &RootSession::changed);
}

ControllerRootSession::~ControllerRootSession() = default;

bool ControllerRootSession::isSignedIn() const
{
    return _controller->user().has_value();
}

int ControllerRootSession::recordCount() const
{
    return _controller->syncCoordinator().recordCount();
}

bool ControllerRootSession::hasEnteredOfflineMode() const
{
    return _controller->hasEnteredOfflineMode();
}

void ControllerRootSession::enterOfflineMode()
{
    _controller->enterOfflineMode();
}

std::optional<bool> ControllerRootSession::prefersDarkTheme() const
{
    switch (_controller->themeMode()) {
    case SessionThemeMode::light:
        return false;
    case SessionThemeMode::dark:
        return true;
    case SessionThemeMode::system:
        break;
    }
    return std::nullopt;
}

void ControllerRootSession::notifyAuthChanged()
{
    _installTracking.notifyAuthChanged(_controller->apiClient(), isSignedIn());
}

QCoro::Task<void> ControllerRootSession::onForeground()
{
    const std::shared_ptr<ApiClient> apiClient = _controller->apiClient();
    // Neither is waited for; both never fail.
    _installTracking.reportLaunchIfNeeded(apiClient);
    _realtime.ensureConnected(apiClient);
    co_await _controller->syncOnResume();
}
