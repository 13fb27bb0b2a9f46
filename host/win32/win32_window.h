#pragma once

#include <windows.h>

#include <functional>
#include <string>

// A top-level window bound to one object. The window class ENGINE_HOST_WIN32_WINDOW is
// registered with the first window and unregistered when the last object goes. Sizes are given
// in logical pixels and scaled by the DPI of the monitor the window opens on.
class Win32Window
{
public:
    struct Point
    {
        int x;
        int y;
    };
    struct Size
    {
        unsigned width;
        unsigned height;
    };
    // The DPI of a monitor; the system's own answer unless another source is given.
    using MonitorDpiSource = std::function<UINT(HMONITOR)>;

    static constexpr const wchar_t* className = L"ENGINE_HOST_WIN32_WINDOW";
    static constexpr int iconResource = 101;
    static constexpr int minimumWidth = 440;
    static constexpr int minimumHeight = 560;

    explicit Win32Window(MonitorDpiSource monitorDpi = {});
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Destroys an earlier window of this object first. False when the window cannot be made
    // or the create hook refuses it.
    bool CreateWindowAt(const std::wstring& title, const Point& origin, const Size& size);
    // Shows the window in its normal state and paints it now.
    bool ShowNormal();
    void SetQuitOnDestroy(bool quitOnDestroy) { _quitOnDestroy = quitOnDestroy; }
    HWND Handle() const { return _handle; }
    RECT ClientArea() const;
    // The child window that fills the client area and takes the keyboard focus.
    void AttachContent(HWND content);

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Shared by every object of the process.
    static int LiveCount();
    static bool ClassRegistered();

protected:
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND Content() const { return _content; }
    UINT MonitorDpi(HMONITOR monitor) const;

private:
    void Destroy();

    HWND _handle = nullptr;
    HWND _content = nullptr;
    bool _quitOnDestroy = false;
    MonitorDpiSource _monitorDpi;
};
