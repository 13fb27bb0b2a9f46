#pragma once

#include "app/app_startup.h"
#include "app/controller_root_session.h"
#include "app/quendrel_totp_app.h"

// The app as the host starts it, shown at 960x680, its session talking to `api`.
inline QuendrelTotpApp* startRealApp(const ApiClientOptions& api)
{
    auto* app = qobject_cast<QuendrelTotpApp*>(AppStartup::createRootView({}, [api] {
        SessionBootstrapOptions options;
        options.api = api;
        return ControllerRootSession::bootstrap(std::move(options));
    }));
    if (app) {
        app->resize(960, 680);
        app->show();
    }
    return app;
}
