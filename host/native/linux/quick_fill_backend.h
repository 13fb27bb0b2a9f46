#pragma once

#include <QString>

// The desktop's global quick-fill hotkey and typing into another program's window, as the
// device channel serves them. One implementation per window system; none where the desktop
// offers neither (Wayland), and then every answer is "no".
class QuickFillBackend
{
public:
    virtual ~QuickFillBackend() = default;

    // The desktop lets this program hold a system-wide hotkey and type into other windows.
    virtual bool isSupported() const = 0;
    virtual bool isHotkeyRegistered() const = 0;
    // Grabs or releases Ctrl+Alt+L; true when the hotkey is now held (on) or released (off).
    virtual bool setHotkeyEnabled(bool enabled) = 0;
    // Types into the window that was in front at the last hotkey press, and forgets that
    // window. True when typing was started (it runs later, on a worker thread); false when
    // there is no such window any more or nothing to type.
    virtual bool performAutoType(const QString& username, const QString& password, bool pressEnter) = 0;
};
