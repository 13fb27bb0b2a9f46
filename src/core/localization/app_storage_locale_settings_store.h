#pragma once

#include "core/localization/locale_settings_store.h"

// The language choice kept under "app_locale" in AppStorage (text; absent follows the
// system). Reads and writes go through the store's synchronous calls so the order of a
// language change (state, store, listeners) holds without awaiting.
class AppStorageLocaleSettingsStore : public LocaleSettingsStore
{
public:
    std::optional<QString> readLocale() override;
    // None, "" and "system" remove the key.
    void saveLocale(const std::optional<QString>& languageCode) override;
};
