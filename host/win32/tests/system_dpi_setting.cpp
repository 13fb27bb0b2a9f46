/*
 * Overrides the current user's LogPixels value from construction to destruction, noting first
 * whether one existed, so that the destructor either writes the old value back or deletes the new
 * one.
 */
#include "system_dpi_setting.h"

SystemDpiSetting::SystemDpiSetting(DWORD dpi)
{
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &_desktop)
        != ERROR_SUCCESS) {
        // A null key tells the destructor there is nothing to restore; applied() stays false.
        _desktop = nullptr;
        return;
    }
    DWORD size = sizeof(_previous);
    _hadValue = RegQueryValueExW(_desktop, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&_previous), &size)
        == ERROR_SUCCESS;
    _applied = RegSetValueExW(_desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi))
        == ERROR_SUCCESS;
}

SystemDpiSetting::~SystemDpiSetting()
{
    if (!_desktop)
        return;
    if (_hadValue)
        RegSetValueExW(_desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&_previous),
                       sizeof(_previous));
    else
        RegDeleteValueW(_desktop, L"LogPixels");
    RegCloseKey(_desktop);
}
