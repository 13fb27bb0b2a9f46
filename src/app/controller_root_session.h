#pragma once

#include "app/root_session.h"
#include "features/device/device_services.h"
#include "features/session/session_controller.h"

#include <memory>
#include <optional>

class InstallTrackingService;
class UnifiedRealtimeClient;

// The running session as the root view sees it: the session controller that the bootstrap
// delivers, owned here for the rest of the run, the home and sign-in screens over it, and the
// services the foreground hook calls.
class ControllerRootSession : public RootSession
{
    Q_OBJECT
public:
    // Starts the session controller; a failure (an unusable server address, an unreadable
    // store) reaches the caller, which shows it on the error page.
    // No device services take the process's own.
    static QCoro::Task<std::shared_ptr<RootSession>> bootstrap(SessionBootstrapOptions options = {},
                                                               std::optional<DeviceServices> devices = std::nullopt);

    // Null services take the process-wide ones; the screens are handed theirs from `devices`.
    explicit ControllerRootSession(std::unique_ptr<SessionController> controller,
                                   InstallTrackingService* installTracking = nullptr,
                                   UnifiedRealtimeClient* realtime = nullptr,
                                   std::optional<DeviceServices> devices = std::nullopt);
    ~ControllerRootSession() override;

    SessionController& controller() const { return *_controller; }
    SessionController* sessionController() const override { return _controller.get(); }

    bool isSignedIn() const override;
    int recordCount() const override;
    bool hasEnteredOfflineMode() const override;
    void enterOfflineMode() override;
    std::optional<bool> prefersDarkTheme() const override;
    QWidget* buildHomePage() override;
    QWidget* buildSignInPage() override;
    void notifyAuthChanged() override;
    QCoro::Task<void> onForeground() override;

private:
    std::unique_ptr<SessionController> _controller;
    InstallTrackingService& _installTracking;
    UnifiedRealtimeClient& _realtime;
    DeviceServices _devices;
};
