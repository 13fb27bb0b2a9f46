#pragma once

#include "native/quick_fill_hotkey.h"

#include <windows.h>

#include <functional>

// The global quick-fill hotkey Ctrl+Alt+L, registered for the host window. Another program
// may hold the combination; then the hotkey stays unregistered and the window works all the same.
class Win32QuickFillHotkey : public QuickFillHotkey
{
public:
    static constexpr int hotkeyId = 0x5144;
    static constexpr UINT modifiers = MOD_ALT | MOD_CONTROL | MOD_NOREPEAT;
    static constexpr UINT virtualKey = 'L';

    // The system calls, replaceable so tests can see what is asked of them.
    struct Calls
    {
        std::function<BOOL(HWND, int, UINT, UINT)> registerHotKey = ::RegisterHotKey;
        std::function<BOOL(HWND, int)> unregisterHotKey = ::UnregisterHotKey;
    };

    Win32QuickFillHotkey();
    explicit Win32QuickFillHotkey(Calls calls);
    ~Win32QuickFillHotkey() override;
    Win32QuickFillHotkey(const Win32QuickFillHotkey&) = delete;
    Win32QuickFillHotkey& operator=(const Win32QuickFillHotkey&) = delete;

    // The window that receives the hotkey message; none until it exists.
    void setHostWindow(HWND window) { _window = window; }
    // Runs for a press of this hotkey (see handleHotkeyMessage).
    void setPressedHandler(std::function<void()> pressed) { _pressed = std::move(pressed); }

    bool supported() const override { return true; }
    bool registered() const override { return _registered; }
    // Without a host window: false, and the hotkey counts as unregistered.
    bool setEnabled(bool enabled) override;
    // The window is going away: the hotkey is given back.
    void release();

    // For a hotkey message of the host window: true, after the pressed handler ran, when the
    // message is this hotkey's.
    bool handleHotkeyMessage(WPARAM id);

private:
    Calls _calls;
    HWND _window = nullptr;
    bool _registered = false;
    std::function<void()> _pressed;
};
