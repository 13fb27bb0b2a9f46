/*
 * Keeps a few user choices as text in the app's storage, each under its own fixed key. The methods
 * finish their storage call synchronously and never suspend, so awaiting them costs no trip
 * through the event loop. Stored modes are handed back unchecked, and the locale uses the key that
 * LocaleSettingsStore defines.
 */
#include "core/repositories/settings_repository.h"

#include "core/localization/locale_settings_store.h"
#include "core/services/storage/app_storage.h"

namespace {
const QString themeKey = QStringLiteral("app_theme_mode");
const QString orientationKey = QStringLiteral("app_orientation_mode");
const QString identifierKey = QStringLiteral("last_login_identifier");
} // namespace

SettingsRepository::SettingsRepository(AppStorage& storage) : _storage(storage) {}

QCoro::Task<QString> SettingsRepository::readThemeMode()
{
    // value_or steps in only when storage answers nullopt; an unknown mode text passes through to
    // the caller.
    co_return _storage.getStringSync(themeKey).value_or(QStringLiteral("system"));
}

QCoro::Task<void> SettingsRepository::saveThemeMode(QString mode)
{
    _storage.setStringSync(themeKey, mode);
    co_return;
}

QCoro::Task<std::optional<QString>> SettingsRepository::readLocale()
{
    co_return _storage.getStringSync(QLatin1String(LocaleSettingsStore::key));
}

QCoro::Task<void> SettingsRepository::saveLocale(std::optional<QString> locale)
{
    // The null test must come first, because the two after it dereference the optional.
    if (!locale || locale->isEmpty() || *locale == QLatin1String("system"))
        _storage.removeSync(QLatin1String(LocaleSettingsStore::key));
    else
        _storage.setStringSync(QLatin1String(LocaleSettingsStore::key), *locale);
    co_return;
}

QCoro::Task<QString> SettingsRepository::readOrientationMode()
{
    co_return _storage.getStringSync(orientationKey).value_or(QStringLiteral("system"));
}

QCoro::Task<void> SettingsRepository::saveOrientationMode(QString mode)
{
    _storage.setStringSync(orientationKey, mode);
    co_return;
}

QCoro::Task<std::optional<QString>> SettingsRepository::readLastIdentifier()
{
    co_return _storage.getStringSync(identifierKey);
}

QCoro::Task<void> SettingsRepository::saveLastIdentifier(QString identifier)
{
    _storage.setStringSync(identifierKey, identifier);
    co_return;
}
