/*
 * Maps the language choice to one text entry in AppStorage, where a missing entry stands for
 * following the system.
 */
#include "core/localization/app_storage_locale_settings_store.h"

#include "core/services/storage/app_storage.h"

std::optional<QString> AppStorageLocaleSettingsStore::readLocale()
{
    return AppStorage::instance().getStringSync(QLatin1String(key));
}

void AppStorageLocaleSettingsStore::saveLocale(const std::optional<QString>& languageCode)
{
    // Removing the entry keeps "system" from being read back later as a language code.
    if (!languageCode || languageCode->isEmpty() || *languageCode == QLatin1String("system"))
        AppStorage::instance().removeSync(QLatin1String(key));
    else
        AppStorage::instance().setStringSync(QLatin1String(key), *languageCode);
}
