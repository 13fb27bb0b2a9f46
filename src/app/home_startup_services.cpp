#include "app/home_startup_services.h"

#include "core/api/api_client.h"
#include "core/services/auto_update/update_service.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/utils/platform_utils.h"
#include "features/growth/growth_nudge_service.h"
#include "features/home/totp_home_screen.h"
#include "widgets/first_paint_hook.h"

#include <QTimer>

void HomeStartupServices::attach(TotpHomeScreen* home, std::shared_ptr<ApiClient> apiClient,
                                 const DeviceServices& devices)
{
    auto* services = new HomeStartupServices(home, std::move(apiClient), devices);
    // None of them is needed for the first frame: they start once the home has been painted,
    // queued behind the home's own first-frame work (the rescue check and the sync message).
    QPointer<HomeStartupServices> guard(services);
    FirstPaintHook::install(home, [guard] {
        if (guard)
            QTimer::singleShot(0, guard.data(), &HomeStartupServices::start);
    });
}

HomeStartupServices::HomeStartupServices(TotpHomeScreen* home, std::shared_ptr<ApiClient> apiClient,
                                         const DeviceServices& devices)
    : QObject(home), _home(home), _apiClient(std::move(apiClient)), _updates(devices.updates), _growth(devices.growth),
      _autofill(devices.autofill)
{
}

HomeStartupServices::~HomeStartupServices()
{
    // A hotkey press must not reach a home on its way out.
    _autofill.detachHotkeyListener(this);
}

void HomeStartupServices::start()
{
    QPointer<TotpHomeScreen> home(_home);
    if (!home)
        return;
    // The updater and the review-prompt store guard themselves against a second start.
    _updates.init(_apiClient);
    [](QPointer<TotpHomeScreen> screen, GrowthNudgeService& growth) -> QCoro::Task<void> {
        try {
            auto load = growth.ensureLoaded();
            co_await std::move(load);
        } catch (...) {
            // A failed read asks again at the next occasion.
        }
        if (screen)
            screen->redraw();
    }(home, _growth);
    if (PlatformUtils::isDesktop()) {
        _autofill.attachHotkeyListener(
            [home]() -> QCoro::Task<void> {
                if (!home)
                    co_return;
                auto open = home->openQuickFill(true);
                co_await std::move(open);
            },
            this);
        _autofill.syncNativeHotkeyPreference();
    }
}
