// Where the window first opens and how small it may become, at 100 % and scaled.
#include "test_registry.h"

#include "win32_window_placement.h"

#include <vector>

namespace {
RECT rect(long left, long top, long right, long bottom)
{
    return RECT{left, top, right, bottom};
}

// Edges may touch: a window that fills the area exactly still counts as inside.
bool inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}
} // namespace

QD_TEST(firstPlacementTable)
{
    struct Case
    {
        const char* name;
        std::optional<RECT> workArea;
        UINT dpi;
        RECT expected;
    };
    // Expected edges are physical pixels for a window of 960x680 logical ones. 1280x720 leaves 320
    // and 40 spare, and half of each gives left 160 and top 20. An axis with no room to spare
    // starts at 100 instead, as in the 960 wide case, where only the top is centred: (900 - 680) /
    // 2 = 110. At 150 % the area 1920x1040 is 1280x693; the spare height of 13 halves to 6, and 6
    // * 1.5 gives top 9.
    const std::vector<Case> cases = {
        {"1280x720 centred", rect(0, 0, 1280, 720), 96, rect(160, 20, 1120, 700)},
        {"960 wide is not centred", rect(0, 0, 960, 900), 96, rect(100, 110, 1060, 790)},
        {"offset by a task bar", rect(0, 40, 1920, 1080), 96, rect(480, 220, 1440, 900)},
        {"too small both ways", rect(0, 0, 800, 600), 96, rect(100, 100, 1060, 780)},
        {"no work area", std::nullopt, 96, rect(100, 100, 1060, 780)},
        {"no work area at 150 %", std::nullopt, 144, rect(150, 150, 1590, 1170)},
        {"1920x1040 at 150 % is 1280x693 logical", rect(0, 0, 1920, 1040), 144, rect(240, 9, 1680, 1029)},
        {"2560x1400 at 200 %", rect(0, 0, 2560, 1400), 192, rect(320, 20, 2240, 1380)},
    };
    for (const Case& c : cases) {
        const RECT bounds = Win32WindowPlacement::initialBounds(c.workArea, c.dpi);
        // RECT has no comparison of its own, so the edges are compared one by one.
        const bool same = bounds.left == c.expected.left && bounds.top == c.expected.top &&
                          bounds.right == c.expected.right && bounds.bottom == c.expected.bottom;
        if (!same)
            TestRegistry::fail(__FILE__, __LINE__,
                               std::string(c.name) + ": got " + std::to_string(bounds.left) + "," +
                                   std::to_string(bounds.top) + " " + std::to_string(bounds.right) + "," +
                                   std::to_string(bounds.bottom));
    }
}

QD_TEST(scaledMonitorsKeepTheWindowOnScreen)
{
    // Work areas large enough for the window at their scale, with a task bar.
    for (const UINT dpi : {96u, 120u, 144u, 168u, 192u}) {
        // At 120 dpi the area is 2400x1300 and the window must be 1200x850.
        const long width = 1920L * dpi / 96;
        const long height = 1040L * dpi / 96;
        const RECT area = rect(0, 0, width, height);
        const RECT bounds = Win32WindowPlacement::initialBounds(area, dpi);
        QD_CHECK(inside(bounds, area));
        QD_CHECK_EQ(bounds.right - bounds.left, long(960L * dpi / 96));
        QD_CHECK_EQ(bounds.bottom - bounds.top, long(680L * dpi / 96));
    }
    // A 1920x1080 monitor at 150 %: centred, not pushed past the right edge.
    const RECT area = rect(0, 0, 1920, 1032);
    // 1920 / 1.5 is 1280 logical pixels; (1280 - 960) / 2 = 160, which scales back to 240.
    const RECT bounds = Win32WindowPlacement::initialBounds(area, 144);
    QD_CHECK(inside(bounds, area));
    QD_CHECK_EQ(bounds.left, 240L);
    QD_CHECK_EQ(bounds.right - bounds.left, 1440L);
    QD_CHECK_EQ(bounds.bottom - bounds.top, 1020L);
}

QD_TEST(minimumTrackingSizeScales)
{
    const SIZE normal = Win32WindowPlacement::minimumTrackingSize(96);
    QD_CHECK(normal.cx == 440 && normal.cy == 560);
    // 144 dpi is 1.5 times 96, so 440x560 becomes 660x840.
    const SIZE scaled = Win32WindowPlacement::minimumTrackingSize(144);
    QD_CHECK(scaled.cx == 660 && scaled.cy == 840);
}

QD_TEST(theSystemsWorkAreaAndDpiAreRead)
{
    const std::optional<RECT> area = Win32WindowPlacement::primaryWorkArea();
    // The values depend on the machine running the test, so only what must hold on any of them is
    // checked.
    QD_CHECK(area && area->right > area->left && area->bottom > area->top);
    QD_CHECK(Win32WindowPlacement::primaryMonitorDpi() >= 96);
}
