#pragma once

// The host's own top-level window; calls do nothing when the window is gone.
class WindowControl
{
public:
    virtual ~WindowControl() = default;
    virtual void bringToForeground() = 0;
    virtual void minimizeToBackground() = 0;
};
