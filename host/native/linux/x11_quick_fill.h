#pragma once

#include "quick_fill_backend.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <functional>
#include <optional>

typedef struct _XDisplay Display;
typedef struct xcb_connection_t xcb_connection_t;

// Quick fill on X11, over Qt's own connection: a passive grab of Ctrl+Alt+L on the root
// window (also with CapsLock, NumLock and both), the window in front at each press as the
// typing target (forgotten when it is destroyed, when it is ours, or once typed into), and
// the typing itself handed to an X11AutoTyper worker. Without an X11 connection (Wayland,
// offscreen) nothing is supported.
class X11QuickFill : public QuickFillBackend, public QAbstractNativeEventFilter
{
public:
    struct Hooks
    {
        // Our top-level window (0 before it exists).
        std::function<unsigned long()> ownWindow;
        std::function<void()> raiseOwnWindow;
        std::function<void()> minimiseOwnWindow;
        // A press of the hotkey, after the target was taken and our window raised.
        std::function<void()> pressed;
    };

    explicit X11QuickFill(Hooks hooks);
    ~X11QuickFill() override;
    X11QuickFill(const X11QuickFill&) = delete;
    X11QuickFill& operator=(const X11QuickFill&) = delete;

    bool isSupported() const override { return _display != nullptr; }
    bool isHotkeyRegistered() const override { return _registered; }
    bool setHotkeyEnabled(bool enabled) override;
    bool performAutoType(const QString& username, const QString& password, bool pressEnter) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The window the next typing goes to; none when there is none.
    std::optional<unsigned long> target() const { return _target; }

    // The window that has the keyboard now: the window manager's active window when it
    // publishes one, else the input focus; 0 for none. Also used by the typing worker on its
    // own connection.
    static unsigned long foregroundWindow(Display* display);
    // `a` and `b` are the same window or one lies inside the other.
    static bool related(Display* display, unsigned long a, unsigned long b);

private:
    // The four modifier sets the grab covers.
    QList<unsigned int> grabModifiers() const;
    void ungrab(const QList<unsigned int>& modifiers);
    void onPress();
    void setTarget(std::optional<unsigned long> window);
    bool isOwn(unsigned long window) const;
    void activate(unsigned long window);

    Hooks _hooks;
    Display* _display = nullptr;
    xcb_connection_t* _connection = nullptr;
    unsigned long _root = 0;
    unsigned char _keycode = 0;
    bool _registered = false;
    // Key repeats are not presses: the key is down until its release.
    bool _keyDown = false;
    unsigned long _lastReleaseTime = 0;
    std::optional<unsigned long> _target;
};
