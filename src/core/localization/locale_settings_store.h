#pragma once

#include <QString>
#include <optional>

// Where the user's language choice is kept: the text under "app_locale" of the key-value
// store, absent when the user follows the system. The settings repository implements it
// over the app's store; tests use a map.
class LocaleSettingsStore
{
public:
    static constexpr const char* key = "app_locale";

    virtual ~LocaleSettingsStore() = default;

    // The stored language code, or none when the key is absent.
    virtual std::optional<QString> readLocale() = 0;
    // Writes the language code; none removes the key. Failures are thrown to the caller.
    virtual void saveLocale(const std::optional<QString>& languageCode) = 0;
};
