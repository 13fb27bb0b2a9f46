#pragma once

#include "features/device/device_services.h"

#include <QObject>
#include <QPointer>
#include <memory>

class ApiClient;
class TotpHomeScreen;

// The device services the app starts once its home screen has drawn its first frame: the
// updater, the review prompt's store and, on the desktop, the global quick-fill hotkey, which
// opens the palette over that home while it lives. A new home (after a new sign-in) starts
// them again; the updater and the store ignore a second start.
class HomeStartupServices : public QObject
{
    Q_OBJECT
public:
    // Runs after the home's own first-frame work. The services object is a child of the home:
    // the hotkey ends with it.
    static void attach(TotpHomeScreen* home, std::shared_ptr<ApiClient> apiClient, const DeviceServices& devices);
    ~HomeStartupServices() override;

private:
    HomeStartupServices(TotpHomeScreen* home, std::shared_ptr<ApiClient> apiClient, const DeviceServices& devices);
    void start();

    QPointer<TotpHomeScreen> _home;
    std::shared_ptr<ApiClient> _apiClient;
    UpdateService& _updates;
    GrowthNudgeService& _growth;
    DesktopAutofillService& _autofill;
};
