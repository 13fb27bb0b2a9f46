#include "win32_shell_opener.h"

#include <windows.h>
#include <shellapi.h>

bool Win32ShellOpener::openAppSettings()
{
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", settingsUri, nullptr, nullptr, SW_SHOWNORMAL);
    // The shell reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
