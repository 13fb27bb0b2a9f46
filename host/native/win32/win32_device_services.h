#pragma once

#include "native/device_call_dispatcher.h"
#include "win32_auto_typer.h"
#include "win32_device_identifier.h"
#include "win32_package_installer.h"
#include "win32_quick_fill_hotkey.h"
#include "win32_secret_protector.h"
#include "win32_sensitive_clipboard.h"
#include "win32_shell_opener.h"
#include "win32_window_control.h"

#include <functional>

// The Windows host's services behind the device channel's method table, bound to the host's
// top-level window once it exists.
class Win32DeviceServices
{
public:
    struct Options
    {
        Win32DeviceIdentifier::Sources deviceId;
        Win32QuickFillHotkey::Calls hotkeyCalls;
        Win32AutoTyper::Hooks typing;
        Win32PackageInstaller::Calls installing;
    };

    Win32DeviceServices();
    explicit Win32DeviceServices(Options options);
    Win32DeviceServices(const Win32DeviceServices&) = delete;
    Win32DeviceServices& operator=(const Win32DeviceServices&) = delete;

    DeviceCallDispatcher::Services services();

    // The window was created: it becomes the hotkey's, the typer's and the window calls'
    // window, and the hotkey is registered. `hotkeyPressed` tells the library of a press.
    void attachWindow(HWND window, std::function<void()> hotkeyPressed);
    // The window is being destroyed: the hotkey is given back.
    void detachWindow();
    // A hotkey message of the window; true when it was the quick-fill hotkey. The window in
    // front becomes the auto-type target, the host window comes forward and the library hears
    // of the press.
    bool handleHotkeyMessage(WPARAM id);

    Win32QuickFillHotkey& hotkey() { return _hotkey; }
    Win32AutoTyper& autoTyper() { return _typer; }

private:
    void pressed();

    std::function<HWND()> _foregroundWindow;
    Win32DeviceIdentifier _deviceId;
    Win32SecretProtector _secrets;
    Win32QuickFillHotkey _hotkey;
    Win32AutoTyper _typer;
    Win32SensitiveClipboard _clipboard;
    Win32ShellOpener _shell;
    Win32PackageInstaller _installer;
    Win32WindowControl _window;
    std::function<void()> _hotkeyPressed;
};
