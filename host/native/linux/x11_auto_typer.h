#pragma once

#include <QByteArray>
#include <string>

// Types a user name, a Tab and a password into one window with XTest, on a detached worker
// thread with its own X connection. It waits 140 ms (the window is being brought forward)
// and types only when that window then has the keyboard and is viewable. Every character is
// one key: a key of the keymap at its shift level, or a spare keycode remapped to the
// character's keysym for the time of the typing. The texts and key buffers are zero-filled
// afterwards, typed or not.
class X11AutoTyper
{
public:
    struct Request
    {
        QByteArray displayName;
        unsigned long target = 0;
        std::u32string username;
        std::u32string password;
        bool pressEnter = false;
    };

    // Takes the request; false when the worker could not be started (the texts are wiped).
    static bool start(Request request);

    // The keysym of a character; 0 for a control character other than Tab and line feed.
    static unsigned long keysymFor(char32_t codePoint);

private:
    static void run(Request request);
};
