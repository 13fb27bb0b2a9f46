#include "app/app_startup.h"

#include "app/quendrel_totp_app.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_storage_locale_settings_store.h"
#include "core/services/platform/app_orientation_mode.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/crash_report_client.h"
#include "core/services/platform/macos_window_service.h"
#include "core/services/platform/orientation_service.h"
#include "core/services/platform/qt_app_lifecycle.h"

#include <QCoreApplication>

void AppStartup::prepareServices()
{
    AppStorage::initializeSync();
    static AppStorageLocaleSettingsStore localeStore;
    AppLocaleState::setSettingsStore(&localeStore);

    // Not awaited: it does something on macOS only.
    MacosWindowService::instance().syncToNative();

    // On desktop this completes at once; on phones the platform takes it before the view.
    const QString orientation =
        AppStorage::instance().getStringSync(QStringLiteral("app_orientation_mode")).value_or(QStringLiteral("system"));
    OrientationService::applyOrientation(appOrientationModeFromString(orientation));

    // Never holds up the start; failures are logged inside.
    CrashReportClient::startIfConfigured();

    if (!AppLifecycle::instance())
        AppLifecycle::setInstance(new QtAppLifecycle(QCoreApplication::instance()));
}

QWidget* AppStartup::createRootView(QStringList arguments, RootSessionStarter starter)
{
    prepareServices();
    return new QuendrelTotpApp(std::move(arguments), std::move(starter));
}
