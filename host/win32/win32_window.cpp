/*
 * Opens a native top-level window for an object and keeps its content view fitted, focused and at
 * the right scale. CreateWindowAt hands the object to CreateWindowW, WindowProcedure ties the two
 * together on WM_NCCREATE, and later messages then reach the virtual HandleMessage. A window ends
 * either through Destroy or through the system's own WM_DESTROY, and both clear the handle and the
 * content. The object count and the class flag below are shared by the whole process and decide
 * when the window class is registered and dropped.
 */
#include "win32_window.h"

#include <shellscalingapi.h>

#include <utility>

namespace {
int liveObjects = 0;
bool classRegistered = false;

void RegisterWindowClass()
{
    if (classRegistered)
        return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Win32Window::WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(Win32Window::iconResource));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = Win32Window::className;
    // A failed registration leaves the flag false, so the next CreateWindowAt tries again.
    classRegistered = RegisterClassW(&windowClass) != 0;
}

void UnregisterWindowClass()
{
    if (!classRegistered)
        return;
    UnregisterClassW(Win32Window::className, GetModuleHandleW(nullptr));
    classRegistered = false;
}

// Logical to physical pixels, truncated.
int Scale(long long logical, UINT dpi)
{
    // Multiplying before dividing keeps the fraction until the end: 440 at 144 DPI is 63360 / 96 =
    // 660.
    return static_cast<int>(logical * static_cast<long long>(dpi) / USER_DEFAULT_SCREEN_DPI);
}

// Older systems lack it; the window then goes without non-client DPI scaling.
void EnableNonClientScaling(HWND window)
{
    // Looked up at run time, because a direct import would stop the program from loading where the
    // function is missing.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableFn = BOOL(WINAPI*)(HWND);
    auto enable =
        reinterpret_cast<EnableFn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}
} // namespace

Win32Window::Win32Window(MonitorDpiSource monitorDpi) : _monitorDpi(std::move(monitorDpi))
{
    ++liveObjects;
}

Win32Window::~Win32Window()
{
    // Counted down before Destroy, which drops the window class only when it finds the count at
    // zero.
    --liveObjects;
    Destroy();
}

int Win32Window::LiveCount()
{
    return liveObjects;
}

bool Win32Window::ClassRegistered()
{
    return classRegistered;
}

UINT Win32Window::MonitorDpi(HMONITOR monitor) const
{
    // A given source's answer is passed on unchanged, even 0, so callers put the default in its
    // place.
    if (_monitorDpi)
        return _monitorDpi(monitor);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return USER_DEFAULT_SCREEN_DPI;
    return dpiX;
}

bool Win32Window::CreateWindowAt(const std::wstring& title, const Point& origin, const Size& size)
{
    // This object is itself counted, so closing its old window here never unregisters the class.
    Destroy();
    RegisterWindowClass();

    const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    UINT dpi = MonitorDpi(monitor);
    // A DPI of 0 would scale every position and size to 0.
    if (dpi == 0)
        dpi = USER_DEFAULT_SCREEN_DPI;
    // The last argument comes back in WM_NCCREATE, where _handle is set; ShowNormal below relies
    // on that.
    const HWND window = CreateWindowW(className, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, Scale(origin.x, dpi),
                                      Scale(origin.y, dpi), Scale(size.width, dpi), Scale(size.height, dpi), nullptr,
                                      nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ShowNormal();
    return OnWindowCreated();
}

bool Win32Window::ShowNormal()
{
    if (!_handle)
        return false;
    ShowWindow(_handle, SW_SHOWNORMAL);
    // ShowWindow reports the earlier visibility, not success, so the state is asked for
    // afterwards.
    return IsWindowVisible(_handle) && UpdateWindow(_handle);
}

RECT Win32Window::ClientArea() const
{
    RECT area{};
    GetClientRect(_handle, &area);
    return area;
}

void Win32Window::AttachContent(HWND content)
{
    _content = content;
    // A view made as a pop-up becomes a child; its owner is the top-level window from now on.
    const LONG_PTR style = GetWindowLongPtrW(content, GWL_STYLE);
    // SetParent does not change these style bits, so they must be right before it is called.
    SetWindowLongPtrW(content, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
    SetParent(content, _handle);
    // The WM_SIZE sent during creation found no content, so the first fit is made here.
    const RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ShowWindow(content, SW_SHOW);
    SetFocus(content);
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Non-client scaling has to be switched on while WM_NCCREATE is being handled.
        EnableNonClientScaling(window);
        self->_handle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages sent before WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no object and get
    // the default handling.
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The class stays registered here: the window still exists until this message ends.
        _handle = nullptr;
        // The hook finds Handle() already null but Content() still set.
        OnWindowDestroyed();
        _content = nullptr;
        if (_quitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (_content) {
            const RECT area = ClientArea();
            MoveWindow(_content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (_content)
            SetFocus(_content);
        return 0;
    case WM_GETMINMAXINFO: {
        // Asked anew each time, so the minimum follows the window to a monitor with another DPI.
        const UINT dpi = MonitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = Scale(minimumWidth, dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
        info->ptMinTrackSize.y = Scale(minimumHeight, dpi ? dpi : USER_DEFAULT_SCREEN_DPI);
        return 0;
    }
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // The rectangle is already in physical pixels; the size change brings WM_SIZE, which
        // refits the content.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnWindowCreated()
{
    return true;
}

void Win32Window::OnWindowDestroyed()
{
}

void Win32Window::Destroy()
{
    // Runs even when no window is open, and again from WM_DESTROY when one is, so an override must
    // bear repeated calls.
    OnWindowDestroyed();
    if (_handle) {
        const HWND window = std::exchange(_handle, nullptr);
        DestroyWindow(window);
    }
    _content = nullptr;
    // Comes after DestroyWindow, since a class cannot be unregistered while a window of it exists.
    if (liveObjects == 0)
        UnregisterWindowClass();
}
