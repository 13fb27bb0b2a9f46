#pragma once

// For host tests only (they link xcb through the host's library): another X client that
// wants Ctrl+Alt+L, without lock modifiers, on a connection of its own. Its grab ends with it.
// No Xlib here: its macros (None, CursorShape) break Qt headers included after this one.
#include <xcb/xcb.h>

#include <cstdlib>

class X11OtherClient
{
public:
    X11OtherClient() : _connection(xcb_connect(nullptr, nullptr)) {}
    ~X11OtherClient() { xcb_disconnect(_connection); }
    X11OtherClient(const X11OtherClient&) = delete;
    X11OtherClient& operator=(const X11OtherClient&) = delete;

    // True when the server gave it the grab.
    bool grabHotkey()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        const xcb_keycode_t keycode = keycodeOfL();
        if (keycode == 0)
            return false;
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(_connection, 1, screen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(_connection, cookie);
        const bool grabbed = !error;
        std::free(error);
        return grabbed;
    }

private:
    xcb_keycode_t keycodeOfL() const
    {
        constexpr xcb_keysym_t keysymL = 0x006c;
        const xcb_setup_t* setup = xcb_get_setup(_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            _connection, xcb_get_keyboard_mapping(_connection, setup->min_keycode, count), nullptr);
        if (!mapping)
            return 0;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t found = 0;
        for (int i = 0; i < count * mapping->keysyms_per_keycode && found == 0; ++i) {
            if (keysyms[i] == keysymL)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
        }
        std::free(mapping);
        return found;
    }

    xcb_connection_t* _connection;
};
