/*
 * Computes the first rectangle and the smallest size of a window, and reads the monitor values
 * these sums need. initialBounds takes a logical origin from initialOrigin and scales origin and
 * size to physical pixels. A DPI of 0 counts as 96, which also keeps the divisions defined; a
 * failed work-area read gives nullopt and a failed DPI read gives 96.
 */
#include "win32_window_placement.h"

#include <shellscalingapi.h>

namespace {
int toPhysical(int logical, UINT dpi)
{
    // Widened to 64 bits so the product cannot overflow int before the division. At 144 DPI, 960
    // becomes 960 * 144 / 96 = 1440.
    return static_cast<int>(static_cast<long long>(logical) * dpi / Win32WindowPlacement::defaultDpi);
}

int toLogical(long physical, UINT dpi)
{
    return static_cast<int>(static_cast<long long>(physical) * Win32WindowPlacement::defaultDpi / dpi);
}

// The origin on one axis, in logical pixels.
int originOf(int start, int length, int window)
{
    return length > window ? start + (length - window) / 2 : 100;
}
} // namespace

POINT Win32WindowPlacement::initialOrigin(const std::optional<RECT>& workArea, UINT dpi)
{
    if (dpi == 0)
        dpi = defaultDpi;
    POINT origin{100, 100};
    if (workArea && workArea->right > workArea->left && workArea->bottom > workArea->top) {
        const int left = toLogical(workArea->left, dpi);
        const int top = toLogical(workArea->top, dpi);
        // A work area from 0 to 2880 at 144 DPI is 1920 logical pixels wide, so x is (1920 - 960)
        // / 2 = 480, which initialBounds scales to 720.
        origin.x = originOf(left, toLogical(workArea->right, dpi) - left, width);
        origin.y = originOf(top, toLogical(workArea->bottom, dpi) - top, height);
    }
    return origin;
}

RECT Win32WindowPlacement::initialBounds(const std::optional<RECT>& workArea, UINT dpi)
{
    if (dpi == 0)
        dpi = defaultDpi;
    const POINT origin = initialOrigin(workArea, dpi);
    RECT bounds;
    bounds.left = toPhysical(origin.x, dpi);
    bounds.top = toPhysical(origin.y, dpi);
    bounds.right = bounds.left + toPhysical(width, dpi);
    bounds.bottom = bounds.top + toPhysical(height, dpi);
    return bounds;
}

SIZE Win32WindowPlacement::minimumTrackingSize(UINT dpi)
{
    if (dpi == 0)
        dpi = defaultDpi;
    return SIZE{toPhysical(minimumWidth, dpi), toPhysical(minimumHeight, dpi)};
}

std::optional<RECT> Win32WindowPlacement::primaryWorkArea()
{
    RECT area;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        return std::nullopt;
    return area;
}

UINT Win32WindowPlacement::primaryMonitorDpi()
{
    const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return defaultDpi;
    return dpiX;
}
