#pragma once

#include <windows.h>

#include <optional>

// Where the top-level window first opens and how small it may become. The process is
// per-monitor DPI aware, so the system speaks physical pixels; the layout is decided in
// logical pixels (physical / scale) and scaled once, so a scaled monitor centres the window
// as an unscaled one does instead of pushing it off the screen.
class Win32WindowPlacement
{
public:
    static constexpr int width = 960;
    static constexpr int height = 680;
    static constexpr int minimumWidth = 440;
    static constexpr int minimumHeight = 560;
    static constexpr UINT defaultDpi = 96;

    // The first window rectangle in physical pixels, from the primary monitor's work area in
    // physical pixels (none when it cannot be read) and that monitor's DPI: centred where the
    // work area is larger than the window, else 100 logical pixels from the screen's edge.
    static RECT initialBounds(const std::optional<RECT>& workArea, UINT dpi);
    // The origin of those bounds in logical pixels.
    static POINT initialOrigin(const std::optional<RECT>& workArea, UINT dpi);
    // The smallest tracking size in physical pixels at that DPI.
    static SIZE minimumTrackingSize(UINT dpi);

    // The primary monitor's work area and DPI as the system reports them now.
    static std::optional<RECT> primaryWorkArea();
    static UINT primaryMonitorDpi();
};
