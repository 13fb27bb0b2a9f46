#include "app/home_startup_services.h"

#include "core/api/api_client.h"
#include "core/services/auto_update/update_service.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/utils/platform_utils.h"
#include "features/growth/growth_nudge_service.h"
#include "features/home/totp_home_screen.h"

#include <QTimer>

void HomeStartupServices::attach(TotpHomeScreen* home, std::shared_ptr<ApiClient> apiClient)
{
    auto* services = new HomeStartupServices(home, std::move(apiClient));
    // Queued behind the home's own first-frame work (the rescue check and the sync message).
    QTimer::singleShot(0, services, &HomeStartupServices::start);
}

HomeStartupServices::HomeStartupServices(TotpHomeScreen* home, std::shared_ptr<ApiClient> apiClient)
    : QObject(home), _home(home), _apiClient(std::move(apiClient))
{
}

HomeStartupServices::~HomeStartupServices()
{
    // A hotkey press must not reach a home on its way out.
    DesktopAutofillService::instance().detachHotkeyListener(this);
}

void HomeStartupServices::start()
{
    QPointer<TotpHomeScreen> home(_home);
    if (!home)
        return;
    // The updater and the review-prompt store guard themselves against a second start.
    UpdateService::instance().init(_apiClient);
    [](QPointer<TotpHomeScreen> screen) -> QCoro::Task<void> {
        try {
            auto load = GrowthNudgeService::instance().ensureLoaded();
            co_await std::move(load);
        } catch (...) {
            // A failed read asks again at the next occasion.
        }
        if (screen)
            screen->redraw();
    }(home);
    if (PlatformUtils::isDesktop()) {
        DesktopAutofillService::instance().attachHotkeyListener(
            [home]() -> QCoro::Task<void> {
                if (!home)
                    co_return;
                auto open = home->openQuickFill(true);
                co_await std::move(open);
            },
            this);
        DesktopAutofillService::instance().syncNativeHotkeyPreference();
    }
}
