// The window base: its class, its hooks, its sizes at 100 % and 150 %, and the messages it
// answers for its content.
#include "test_registry.h"

#include "win32_window.h"
#include "win32_window_placement.h"

#include <memory>

namespace {
// Counts its hooks and gives every window a child as its content.
class ProbeWindow : public Win32Window
{
public:
    using Win32Window::Win32Window;
    // The counters belong to the object, not to one window, so they add up over repeated
    // CreateWindowAt calls.
    int created = 0;
    int destroyed = 0;
    HWND child = nullptr;

protected:
    bool OnWindowCreated() override
    {
        ++created;
        // Starts as a hidden, ownerless pop-up, so the tests can see AttachContent turn it into a
        // child.
        child = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        AttachContent(child);
        return true;
    }
    // The base destructor runs its own version of this hook, so the end of the object itself adds
    // nothing here.
    void OnWindowDestroyed() override { ++destroyed; }
};

SIZE outerSize(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

SIZE clientSize(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    return SIZE{rect.right, rect.bottom};
}

SIZE minimumTrackingSize(HWND window)
{
    // Zeroed first, so the minimum read back comes from the message's answer; SendMessageW returns
    // after the handler has run.
    MINMAXINFO info{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return SIZE{info.ptMinTrackSize.x, info.ptMinTrackSize.y};
}
} // namespace

QD_TEST(windowClassLivesAsLongAsItsWindowObjects)
{
    WNDCLASSW found{};
    QD_CHECK(!GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::className, &found));
    auto first = std::make_unique<ProbeWindow>();
    // This object never opens a window; it only keeps the live count above zero once the first is
    // gone.
    auto second = std::make_unique<ProbeWindow>();
    QD_CHECK_EQ(Win32Window::LiveCount(), 2);
    QD_CHECK(first->CreateWindowAt(L"Quendrel", {100, 100}, {960, 680}));
    QD_CHECK(GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::className, &found));
    // The icon is loaded from the running module, so the test program must carry icon resource
    // 101.
    QD_CHECK(found.hIcon != nullptr);
    QD_CHECK(found.style == (CS_HREDRAW | CS_VREDRAW));
    wchar_t title[32] = {};
    GetWindowTextW(first->Handle(), title, 32);
    QD_CHECK(std::wstring(title) == L"Quendrel");
    QD_CHECK((GetWindowLongW(first->Handle(), GWL_STYLE) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
    first.reset();
    QD_CHECK(Win32Window::ClassRegistered());
    // Even without a window of its own, the last object to go takes the class with it.
    second.reset();
    QD_CHECK_EQ(Win32Window::LiveCount(), 0);
    QD_CHECK(!Win32Window::ClassRegistered());
    QD_CHECK(!GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::className, &found));
}

QD_TEST(secondCreateWindowAtDestroysTheFirstWindow)
{
    ProbeWindow window;
    QD_CHECK(window.CreateWindowAt(L"Quendrel", {100, 100}, {960, 680}));
    const HWND first = window.Handle();
    QD_CHECK(window.CreateWindowAt(L"Quendrel", {120, 120}, {960, 680}));
    QD_CHECK(!IsWindow(first));
    QD_CHECK(IsWindow(window.Handle()) && window.Handle() != first);
    QD_CHECK_EQ(window.created, 2);
    // Only a lower bound: Destroy() calls the hook itself, with or without a window, and
    // DestroyWindow brings it round again through WM_DESTROY.
    QD_CHECK(window.destroyed >= 1);
}

QD_TEST(sizesScaleWithTheMonitorDpi)
{
    // Wine's display-less screen is 1024 x 768 and the system keeps windows within it, so the
    // scaled window is tried at a smaller logical size than the program's 960 x 680.
    struct Case
    {
        UINT dpi;
        SIZE window;
        SIZE minimum;
    };
    // Every case opens at 640 x 480 logical; at 144 DPI that is 640 * 144 / 96 = 960 wide, and the
    // minimum width is 440 * 144 / 96 = 660.
    for (const Case& c :
         {Case{96, {640, 480}, {440, 560}}, Case{144, {960, 720}, {660, 840}}, Case{120, {800, 600}, {550, 700}}}) {
        ProbeWindow window([&c](HMONITOR) { return c.dpi; });
        QD_CHECK(window.CreateWindowAt(L"Quendrel", {10, 10}, {640, 480}));
        const SIZE outer = outerSize(window.Handle());
        QD_CHECK_EQ(outer.cx, c.window.cx);
        QD_CHECK_EQ(outer.cy, c.window.cy);
        RECT placed{};
        GetWindowRect(window.Handle(), &placed);
        // Truncation shows at 120 DPI, where 12.5 becomes 12.
        QD_CHECK_EQ(placed.left, static_cast<long>(10 * c.dpi / 96));
        const SIZE minimum = minimumTrackingSize(window.Handle());
        QD_CHECK_EQ(minimum.cx, c.minimum.cx);
        QD_CHECK_EQ(minimum.cy, c.minimum.cy);
    }
}

QD_TEST(firstOriginComesFromTheWorkArea)
{
    const POINT centred = Win32WindowPlacement::initialOrigin(RECT{0, 0, 1280, 720}, 96);
    // Half the space a 960 x 680 window leaves: (1280 - 960) / 2 = 160 and (720 - 680) / 2 = 20.
    QD_CHECK_EQ(centred.x, 160L);
    QD_CHECK_EQ(centred.y, 20L);
    const POINT narrow = Win32WindowPlacement::initialOrigin(RECT{0, 0, 960, 900}, 96);
    // A work area exactly as wide as the window leaves nothing to centre in, so x is 100.
    QD_CHECK_EQ(narrow.x, 100L);
    const POINT none = Win32WindowPlacement::initialOrigin(std::nullopt, 96);
    QD_CHECK_EQ(none.x, 100L);
    QD_CHECK_EQ(none.y, 100L);
}

QD_TEST(sizeActivateAndDpiChangeMoveFocusAndResizeTheContent)
{
    ProbeWindow window;
    QD_CHECK(window.CreateWindowAt(L"Quendrel", {50, 50}, {960, 680}));
    QD_CHECK(GetParent(window.child) == window.Handle());
    QD_CHECK((GetWindowLongW(window.child, GWL_STYLE) & WS_CHILD) != 0);

    SetWindowPos(window.Handle(), nullptr, 0, 0, 800, 700, SWP_NOMOVE | SWP_NOZORDER);
    const SIZE client = clientSize(window.Handle());
    const SIZE content = outerSize(window.child);
    QD_CHECK_EQ(content.cx, client.cx);
    QD_CHECK_EQ(content.cy, client.cy);

    // AttachContent already gave the child the focus; dropping it makes WM_ACTIVATE the one that
    // restores it.
    SetFocus(nullptr);
    SendMessageW(window.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    QD_CHECK(GetFocus() == window.child);

    RECT suggested{30, 40, 30 + 900, 40 + 700};
    // The handler takes the suggested rectangle as it is, 900 x 700 at (30, 40), without scaling
    // it by 144 again.
    QD_CHECK_EQ(
        SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
        LRESULT(0));
    RECT now{};
    GetWindowRect(window.Handle(), &now);
    QD_CHECK_EQ(now.left, 30L);
    QD_CHECK_EQ(now.top, 40L);
    QD_CHECK_EQ(now.right - now.left, 900L);
    QD_CHECK_EQ(now.bottom - now.top, 700L);
    const SIZE resizedClient = clientSize(window.Handle());
    QD_CHECK_EQ(outerSize(window.child).cx, resizedClient.cx);
}

QD_TEST(destroyPostsQuitOnlyWhenAsked)
{
    MSG message;
    for (const bool quit : {false, true}) {
        // Empties the queue, so that a WM_QUIT left from earlier cannot upset the false case.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        ProbeWindow window;
        QD_CHECK(window.CreateWindowAt(L"Quendrel", {50, 50}, {960, 680}));
        window.SetQuitOnDestroy(quit);
        // DefWindowProcW answers WM_CLOSE with DestroyWindow, so WM_DESTROY has cleared the handle
        // by the time this returns.
        SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
        QD_CHECK(window.Handle() == nullptr);
        QD_CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) == (quit ? TRUE : FALSE));
    }
}
