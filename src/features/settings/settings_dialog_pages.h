#pragma once

#include "features/device/device_services.h"
#include "features/settings/settings_screen.h"

class SessionController;

// The vault encryption and account dialogs of the settings page, each over the session's own
// operations.
class SettingsDialogPages
{
public:
    SettingsDialogPages() = delete;

    // Fills the vault tile, health, change-password, clear-data and delete-account entries.
    static void fill(SettingsScreen::Pages& pages, SessionController& session, const DeviceServices& devices);
};
