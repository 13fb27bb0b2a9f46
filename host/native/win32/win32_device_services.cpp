/*
 * Owns the services, hands out pointers to them that last as long as this object, and ties them to
 * one window while it exists. A hotkey message goes to the hotkey object, whose pressed handler
 * remembers the target, raises the host window and then tells the library.
 */
#include "win32_device_services.h"

Win32DeviceServices::Win32DeviceServices() : Win32DeviceServices(Options{}) {}

// The foreground call is copied before the hooks are moved into the typer, as members are
// initialised in declaration order.
Win32DeviceServices::Win32DeviceServices(Options options)
    : _foregroundWindow(options.typing.foregroundWindow)
    , _deviceId(std::move(options.deviceId))
    , _hotkey(std::move(options.hotkeyCalls))
    , _typer(std::move(options.typing))
    , _installer(std::move(options.installing))
{
    _hotkey.setPressedHandler([this] { pressed(); });
}

DeviceCallDispatcher::Services Win32DeviceServices::services()
{
    DeviceCallDispatcher::Services services;
    services.deviceId = &_deviceId;
    services.secrets = &_secrets;
    services.hotkey = &_hotkey;
    services.autoTyper = &_typer;
    services.clipboard = &_clipboard;
    services.shell = &_shell;
    services.installer = &_installer;
    services.window = &_window;
    return services;
}

void Win32DeviceServices::attachWindow(HWND window, std::function<void()> hotkeyPressed)
{
    _hotkeyPressed = std::move(hotkeyPressed);
    _window.setWindow(window);
    _typer.setHostWindow(window);
    _hotkey.setHostWindow(window);
    // Another program may hold the combination; the window opens all the same.
    _hotkey.setEnabled(true);
}

void Win32DeviceServices::detachWindow()
{
    _hotkey.release();
    _hotkey.setHostWindow(nullptr);
    _typer.setHostWindow(nullptr);
    _window.setWindow(nullptr);
}

bool Win32DeviceServices::handleHotkeyMessage(WPARAM id)
{
    return _hotkey.handleHotkeyMessage(id);
}

void Win32DeviceServices::pressed()
{
    // Read before the host comes forward, or the host itself would be in front and the target
    // would not change.
    _typer.rememberTarget(_foregroundWindow ? _foregroundWindow() : nullptr);
    _window.bringToForeground();
    if (_hotkeyPressed)
        _hotkeyPressed();
}
