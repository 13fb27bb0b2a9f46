#pragma once

// The global quick-fill hotkey (Ctrl+Alt+L).
class QuickFillHotkey
{
public:
    virtual ~QuickFillHotkey() = default;
    // The desktop lets this program hold a system-wide hotkey.
    virtual bool supported() const = 0;
    virtual bool registered() const = 0;
    // Holds or releases the hotkey; true when it is now held (on) or released (off).
    virtual bool setEnabled(bool enabled) = 0;
};
