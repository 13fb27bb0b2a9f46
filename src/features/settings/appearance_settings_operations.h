#pragma once

#include "core/services/platform/app_orientation_mode.h"
#include "features/session/session_state.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// What the appearance pickers ask of the session: the display settings and their stores. The
// settings page's operations provide it; tests use fakes.
class AppearanceSettingsOperations
{
public:
    virtual ~AppearanceSettingsOperations() = default;
    virtual SessionThemeMode themeMode() const = 0;
    // None follows the system.
    virtual std::optional<QString> locale() const = 0;
    virtual AppOrientationMode orientationMode() const = 0;

    virtual QCoro::Task<void> setThemeMode(SessionThemeMode mode) = 0;
    virtual QCoro::Task<void> setLocale(std::optional<QString> languageCode) = 0;
    virtual QCoro::Task<void> setOrientationMode(AppOrientationMode mode) = 0;
};
