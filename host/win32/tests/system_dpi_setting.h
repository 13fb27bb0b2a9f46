#pragma once

#include <windows.h>

// The system DPI as the control panel keeps it (HKCU\Control Panel\Desktop, LogPixels), for the
// processes started while this object lives; the earlier setting comes back when it goes.
class SystemDpiSetting
{
public:
    explicit SystemDpiSetting(DWORD dpi);
    ~SystemDpiSetting();
    SystemDpiSetting(const SystemDpiSetting&) = delete;
    SystemDpiSetting& operator=(const SystemDpiSetting&) = delete;

    bool applied() const { return _applied; }

private:
    HKEY _desktop = nullptr;
    bool _applied = false;
    bool _hadValue = false;
    DWORD _previous = 0;
};
