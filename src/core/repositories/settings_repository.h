#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class AppStorage;

// The user's display settings and the last sign-in identifier.
class SettingsRepository
{
public:
    explicit SettingsRepository(AppStorage& storage);

    // "app_theme_mode", any stored text as it is; "system" when absent.
    QCoro::Task<QString> readThemeMode();
    QCoro::Task<void> saveThemeMode(QString mode);
    // "app_locale"; none follows the system. Saving none, "" or "system" removes the key.
    QCoro::Task<std::optional<QString>> readLocale();
    QCoro::Task<void> saveLocale(std::optional<QString> locale);
    // "app_orientation_mode"; "system" when absent.
    QCoro::Task<QString> readOrientationMode();
    QCoro::Task<void> saveOrientationMode(QString mode);
    // "last_login_identifier".
    QCoro::Task<std::optional<QString>> readLastIdentifier();
    QCoro::Task<void> saveLastIdentifier(QString identifier);

private:
    AppStorage& _storage;
};
