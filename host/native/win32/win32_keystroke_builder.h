#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

// The keyboard events that type a user name and password: one Unicode key-down and key-up
// per UTF-16 unit (a surrogate pair is two units), Tab between the two texts when both are
// there, Enter at the end when asked.
class Win32KeystrokeBuilder
{
public:
    static std::vector<INPUT> build(std::wstring_view username, std::wstring_view password, bool pressEnter);
    static void appendUnicodeKeystrokes(std::vector<INPUT>& events, std::wstring_view text);
    static void appendVirtualKey(std::vector<INPUT>& events, WORD virtualKey);
};
