/*
 * Builds the session from what is stored on the device: the locale is loaded first, then the saved
 * offline choice, which enterOfflineMode writes back.
 */
#include "app/local_root_session.h"

#include "config/app_config.h"
#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/services/app_storage.h"

QCoro::Task<std::shared_ptr<RootSession>> LocalRootSession::bootstrap()
{
    return bootstrapWith(AppConfig::apiBaseUrl());
}

QCoro::Task<std::shared_ptr<RootSession>> LocalRootSession::bootstrapWith(QString configuredBaseUrl)
{
    // An unusable server address is a build fault the user must see, not a crash.
    if (!configuredBaseUrl.trimmed().isEmpty())
        ApiClient::normalizeBaseUrl(configuredBaseUrl);
    AppLocaleState::loadStoredLocale();
    auto session = std::make_shared<LocalRootSession>();
    // A value that was never stored counts as false, so a first start is not offline.
    const std::optional<bool> offline = co_await AppStorage::instance().getBool(QString::fromLatin1(offlineModeKey));
    session->_hasEnteredOfflineMode = offline.value_or(false);
    co_return session;
}

void LocalRootSession::enterOfflineMode()
{
    _hasEnteredOfflineMode = true;
    // Stored before the signal, so a listener of changed finds both the flag and the storage up to
    // date.
    AppStorage::instance().setBoolSync(QString::fromLatin1(offlineModeKey), true);
    emit changed();
}

QCoro::Task<void> LocalRootSession::onForeground()
{
    // Nothing to do here; the co_return makes the body a coroutine, which the Task return type
    // needs.
    co_return;
}
