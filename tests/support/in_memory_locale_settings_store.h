#pragma once

#include "core/localization/locale_settings_store.h"

#include <functional>
#include <stdexcept>

// A LocaleSettingsStore over one optional text, with a hook that runs on each write and a
// switch that makes writes fail.
class InMemoryLocaleSettingsStore : public LocaleSettingsStore
{
public:
    std::optional<QString> value;
    int writes = 0;
    bool failWrites = false;
    std::function<void()> onWrite;

    std::optional<QString> readLocale() override { return value; }
    void saveLocale(const std::optional<QString>& languageCode) override
    {
        ++writes;
        if (onWrite)
            onWrite();
        if (failWrites)
            throw std::runtime_error("store unavailable");
        value = languageCode;
    }
};
