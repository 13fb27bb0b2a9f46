/*
 * Registers one system-wide hotkey for a host window and keeps _registered in step with it, so
 * enabling twice registers once and releasing twice unregisters once. The window must be set
 * before enabling.
 */
#include "win32_quick_fill_hotkey.h"

Win32QuickFillHotkey::Win32QuickFillHotkey() = default;

Win32QuickFillHotkey::Win32QuickFillHotkey(Calls calls) : _calls(std::move(calls)) {}

Win32QuickFillHotkey::~Win32QuickFillHotkey()
{
    release();
}

bool Win32QuickFillHotkey::setEnabled(bool enabled)
{
    if (!_window) {
        _registered = false;
        return false;
    }
    if (enabled) {
        if (!_registered)
            _registered = _calls.registerHotKey(_window, hotkeyId, modifiers, virtualKey) != 0;
        return _registered;
    }
    release();
    return true;
}

void Win32QuickFillHotkey::release()
{
    // The system ties the hotkey to the window it was registered for, so release has to run before
    // _window is replaced.
    if (_registered && _window)
        _calls.unregisterHotKey(_window, hotkeyId);
    _registered = false;
}

bool Win32QuickFillHotkey::handleHotkeyMessage(WPARAM id)
{
    if (id != static_cast<WPARAM>(hotkeyId))
        return false;
    if (_pressed)
        _pressed();
    return true;
}
