#include "x11_quick_fill.h"

#include "x11_auto_typer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDebug>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
// The modifier bit a key with `keysym` sets, from the server's modifier map; 0 when none.
unsigned int modifierMaskOf(Display* display, KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (!code)
        return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return 0;
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == code) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

std::optional<Window> windowProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                          &after, &data);
    std::optional<Window> value;
    if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data)
        value = *reinterpret_cast<Window*>(data);
    if (data)
        XFree(data);
    return value;
}

Window parentOf(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent == root ? 0 : parent;
}

bool inside(Display* display, Window inner, Window outer)
{
    for (Window w = inner; w; w = parentOf(display, w)) {
        if (w == outer)
            return true;
    }
    return false;
}
} // namespace

X11QuickFill::X11QuickFill(Hooks hooks) : _hooks(std::move(hooks))
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display() || !x11->connection())
        return;
    _display = x11->display();
    _connection = x11->connection();
    _root = DefaultRootWindow(_display);
    _keycode = XKeysymToKeycode(_display, XK_l);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11QuickFill::~X11QuickFill()
{
    if (!_display)
        return;
    setHotkeyEnabled(false);
    setTarget(std::nullopt);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

QList<unsigned int> X11QuickFill::grabModifiers() const
{
    const unsigned int alt = modifierMaskOf(_display, XK_Alt_L) ? modifierMaskOf(_display, XK_Alt_L) : Mod1Mask;
    const unsigned int base = ControlMask | alt;
    const unsigned int numLock = modifierMaskOf(_display, XK_Num_Lock);
    QList<unsigned int> sets{base, base | LockMask};
    if (numLock && numLock != alt) {
        sets << (base | numLock) << (base | LockMask | numLock);
    }
    return sets;
}

void X11QuickFill::ungrab(const QList<unsigned int>& modifiers)
{
    for (unsigned int m : modifiers)
        xcb_ungrab_key(_connection, _keycode, xcb_window_t(_root), uint16_t(m));
    xcb_flush(_connection);
}

bool X11QuickFill::setHotkeyEnabled(bool enabled)
{
    if (!_display || !_keycode) {
        _registered = false;
        return false;
    }
    const QList<unsigned int> sets = grabModifiers();
    if (!enabled) {
        if (_registered)
            ungrab(sets);
        _registered = false;
        _keyDown = false;
        return true;
    }
    if (_registered)
        return true;
    // Each grab is checked at once: another client holding any variant means the hotkey is
    // not ours, and the variants already taken are given back.
    QList<unsigned int> taken;
    for (unsigned int m : sets) {
        // Not owner events: every press and release goes to the root window, even while one
        // of our own windows has the focus.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(_connection, 0, xcb_window_t(_root), uint16_t(m),
                                                              _keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(_connection, cookie)) {
            qDebug() << "[QuickFill] Ctrl+Alt+L is held by another program (X error" << int(error->error_code) << ")";
            std::free(error);
            ungrab(taken);
            _registered = false;
            return false;
        }
        taken << m;
    }
    _registered = true;
    return true;
}

bool X11QuickFill::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!_display || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (!_registered || key->event != _root || key->detail != _keycode)
            return false;
        // Auto-repeat arrives as presses while the key is down, or as a release and a press
        // with one timestamp.
        const bool repeat = _keyDown || (key->time == _lastReleaseTime && _lastReleaseTime != 0);
        _keyDown = true;
        if (!repeat)
            onPress();
        return true;
    }
    case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event);
        if (key->detail != _keycode)
            return false;
        // Wherever it is reported, a release ends the press.
        _keyDown = false;
        _lastReleaseTime = key->time;
        return _registered && key->event == _root;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        // A destroyed window's id may be given to a new window: never type there.
        if (_target && destroyed->window == *_target)
            _target.reset();
        return false;
    }
    default:
        return false;
    }
}

unsigned long X11QuickFill::foregroundWindow(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (supporting != None && active != None && windowProperty(display, root, supporting)) {
        if (const std::optional<Window> window = windowProperty(display, root, active))
            return *window;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot || focus == root)
        return 0;
    return focus;
}

bool X11QuickFill::related(Display* display, unsigned long a, unsigned long b)
{
    return a && b && (inside(display, a, b) || inside(display, b, a));
}

bool X11QuickFill::isOwn(unsigned long window) const
{
    const unsigned long own = _hooks.ownWindow ? _hooks.ownWindow() : 0;
    return own && related(_display, window, own);
}

void X11QuickFill::setTarget(std::optional<unsigned long> window)
{
    if (_target == window)
        return;
    if (_target) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(_connection, xcb_window_t(*_target), XCB_CW_EVENT_MASK, &none);
    }
    _target = window;
    if (_target) {
        // Its destruction must reach us, so a window that later gets the same id is safe.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(_connection, xcb_window_t(*_target), XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(_connection);
}

void X11QuickFill::onPress()
{
    const unsigned long front = foregroundWindow(_display);
    // Ours or none: no target, so nothing can be typed into a window chosen earlier.
    setTarget(front && !isOwn(front) ? std::optional<unsigned long>(front) : std::nullopt);
    if (_hooks.raiseOwnWindow)
        _hooks.raiseOwnWindow();
    // Qt asks for the focus with the time of the last event it saw, and the press came to
    // this filter alone: after any newer focus change (the user working in another program,
    // the typing into it) the server and window managers refuse that request, and the
    // palette opened in a window without the keyboard. The press is the user's request.
    if (const unsigned long own = _hooks.ownWindow ? _hooks.ownWindow() : 0)
        activate(own);
    if (_hooks.pressed)
        _hooks.pressed();
}

void X11QuickFill::activate(unsigned long window)
{
    const Atom active = XInternAtom(_display, "_NET_ACTIVE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // a pager's request: honoured without focus-stealing rules
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(_display, _root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(_display, window);
    // Without a window manager the message goes nowhere: give the focus directly, to a window
    // that can take it (a window still being mapped would answer with an error).
    XWindowAttributes attributes;
    if (XGetWindowAttributes(_display, window, &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(_display, window, RevertToParent, CurrentTime);
    XFlush(_display);
}

bool X11QuickFill::performAutoType(const QString& username, const QString& password, bool pressEnter)
{
    // One request uses the target of the press and clears it.
    const std::optional<unsigned long> target = _target;
    setTarget(std::nullopt);
    if (!_display || !target || (username.isEmpty() && password.isEmpty()))
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(_display, *target, &attributes) || isOwn(*target))
        return false;
    if (_hooks.minimiseOwnWindow)
        _hooks.minimiseOwnWindow();
    activate(*target);

    X11AutoTyper::Request request;
    request.displayName = QByteArray(DisplayString(_display));
    request.target = *target;
    QList<uint> user = username.toUcs4();
    QList<uint> pass = password.toUcs4();
    request.username.assign(user.cbegin(), user.cend());
    request.password.assign(pass.cbegin(), pass.cend());
    user.fill(0);
    pass.fill(0);
    request.pressEnter = pressEnter;
    return X11AutoTyper::start(std::move(request));
}
