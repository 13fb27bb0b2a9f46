#pragma once

#include "native/window_control.h"

#include <windows.h>

// Raises and minimises the host's top-level window; nothing happens once it is gone.
class Win32WindowControl : public WindowControl
{
public:
    void setWindow(HWND window) { _window = window; }

    // Restored when minimised, shown otherwise, then brought to the foreground.
    void bringToForeground() override;
    void minimizeToBackground() override;

private:
    HWND _window = nullptr;
};
