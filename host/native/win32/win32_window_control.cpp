/*
 * Raises or minimises a window by its stored handle, after checking that the handle still names a
 * window.
 */
#include "win32_window_control.h"

void Win32WindowControl::bringToForeground()
{
    if (!_window || !IsWindow(_window))
        return;
    ShowWindow(_window, IsIconic(_window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(_window);
}

void Win32WindowControl::minimizeToBackground()
{
    if (_window && IsWindow(_window))
        ShowWindow(_window, SW_MINIMIZE);
}
