#include "app/controller_root_session.h"

#include "app/home_startup_services.h"
#include "app/process_device_services.h"
#include "core/api/unified_realtime_client.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/telemetry/install_tracking_service.h"
#include "features/account/clear_data_dialog.h"
#include "features/account/controller_account_dialog_operations.h"
#include "features/account/login_screen.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "features/ai_auth/ai_pending_banner.h"
#include "features/ai_auth/controller_ai_session_operations.h"
#include "features/archive/archived_records_screen.h"
#include "features/archive/controller_archived_records_operations.h"
#include "features/home/controller_home_operations.h"
#include "features/home/totp_home_screen.h"
#include "features/settings/controller_settings_operations.h"
#include "features/security/app_lock_settings_flow.h"
#include "features/settings/settings_dialog_pages.h"
#include "features/settings/settings_screen.h"
#include "widgets/app_navigator.h"
#include "widgets/idle_page_warmer.h"

#include <QPointer>
#include <QScopeGuard>

namespace {
// Clearing the local data from the home's locked view, as from the settings: with the app lock
// on, after its verification, and the lock's guard rereads its settings once it ran. Nothing
// there is readable, so there is no backup to offer first.
QCoro::Task<bool> clearDataFromHome(QPointer<SessionController> session, DeviceServices devices,
                                    QPointer<QWidget> context)
{
    if (!session || !context)
        co_return false;
    QPointer<AppLockSettingsFlow> lock(new AppLockSettingsFlow(nullptr, devices.security, devices.clipboard, context));
    const auto done = qScopeGuard([lock] { delete lock; });
    auto load = lock->loadBiometricSettings();
    co_await std::move(load);
    if (!lock)
        co_return false;
    auto verify = lock->verifyBeforeClearingData();
    const bool verified = co_await std::move(verify);
    // The prompt may have outlived the page that asked (a sign-out, a restart of the window).
    if (!lock || !verified || !session || !context)
        co_return false;
    ControllerAccountDialogOperations operations(*session);
    auto dialog = ClearDataDialog::show(context, &operations, []() -> QCoro::Task<void> { co_return; });
    const bool cleared = (co_await std::move(dialog)).value_or(false);
    if (cleared && lock) {
        auto refresh = lock->refreshAuthGuard();
        co_await std::move(refresh);
    }
    co_return cleared;
}
} // namespace

QCoro::Task<std::shared_ptr<RootSession>> ControllerRootSession::bootstrap(SessionBootstrapOptions options,
                                                                           std::optional<DeviceServices> devices)
{
    InstallTrackingService* installTracking = options.services.installTracking;
    UnifiedRealtimeClient* realtime = options.services.realtime;
    auto task = SessionController::bootstrap(std::move(options));
    std::unique_ptr<SessionController> controller = co_await std::move(task);
    std::shared_ptr<RootSession> session =
        std::make_shared<ControllerRootSession>(std::move(controller), installTracking, realtime, devices);
    co_return session;
}

ControllerRootSession::ControllerRootSession(std::unique_ptr<SessionController> controller,
                                             InstallTrackingService* installTracking, UnifiedRealtimeClient* realtime,
                                             std::optional<DeviceServices> devices)
    : _controller(std::move(controller)),
      _installTracking(installTracking ? *installTracking : InstallTrackingService::instance()),
      _realtime(realtime ? *realtime : UnifiedRealtimeClient::instance()),
      _devices(devices ? *devices : ProcessDeviceServices::make())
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

QWidget* ControllerRootSession::buildSignInPage()
{
    return LoginScreen::forSession(*_controller, _devices.captcha);
}

QWidget* ControllerRootSession::buildHomePage()
{
    SessionController& controller = *_controller;
    auto* home = new TotpHomeScreen(new ControllerHomeOperations(controller, _devices), _devices);
    HomeStartupServices::attach(home, controller.apiClient(), _devices);
    QPointer<SessionController> session(&controller);
    const DeviceServices devices = _devices;
    const auto signIn = [session, devices]() -> QWidget* {
        return LoginScreen::forSession(*session, devices.captcha);
    };
    // The settings page is built once per home and kept when closed: opening it again shows
    // it as it is, read again from the session, without building and styling its widgets.
    // It is built inside the home's navigator, hidden until pushed: its texts are then set in
    // the window's language at once (outside any window they would be set in the default one
    // and again when shown), and its widgets take the window's style as they are added.
    auto keptSettings = std::make_shared<QPointer<SettingsScreen>>();
    QPointer<TotpHomeScreen> homeGuard(home);
    const auto buildSettings = [session, signIn, devices, keptSettings, homeGuard]() -> SettingsScreen* {
        SettingsScreen::Pages pages;
        pages.signIn = signIn;
        pages.archived = [session, devices]() -> QWidget* {
            return new ArchivedRecordsScreen(new ControllerArchivedRecordsOperations(*session, devices.clipboard));
        };
        SettingsDialogPages::fill(pages, *session, devices);
        pages.aiAgents = [session, devices]() -> QWidget* {
            return AiAgentsScreen::forSession(new ControllerAiSessionOperations(*session, devices.aiPushListener),
                                              devices);
        };
        auto* page = new SettingsScreen(new ControllerSettingsOperations(*session, devices), devices, std::move(pages),
                                        homeGuard ? AppNavigator::of(homeGuard) : nullptr);
        AppNavigator::keepWhenClosed(page);
        *keptSettings = page;
        return page;
    };
    home->setPages({.signIn = signIn,
                    .settings = [keptSettings, buildSettings]() -> QWidget* {
                        if (SettingsScreen* kept = *keptSettings) {
                            if (kept->reopen())
                                return kept;
                            if (!kept->isOpen())
                                kept->deleteLater();
                        }
                        return buildSettings();
                    },
                    .clearData = [session, devices](QWidget* context) {
                        return clearDataFromHome(session, devices, context);
                    }});
    // The settings are the page opened most from the home, and their first build (widgets,
    // style, layout, fonts) is what a click would wait for: it is done while the home is idle.
    IdlePageWarmer::install(home, [session, keptSettings, buildSettings, homeGuard]() -> QWidget* {
        if (!session || *keptSettings || !homeGuard || !AppNavigator::of(homeGuard))
            return nullptr;
        return buildSettings();
    });
    home->addTopBanner(
        new AiPendingBanner(new ControllerAiSessionOperations(controller, _devices.aiPushListener), _devices));
    return home;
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
