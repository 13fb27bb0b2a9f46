/*
 * Turns two texts into a flat list of key events in the order they are to be sent, each press
 * directly followed by its release.
 */
#include "win32_keystroke_builder.h"

namespace {
INPUT keyEvent(WORD virtualKey, WORD scan, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}
} // namespace

std::vector<INPUT> Win32KeystrokeBuilder::build(std::wstring_view username, std::wstring_view password, bool pressEnter)
{
    std::vector<INPUT> events;
    // Room for both texts plus Tab and Enter, two events each: "ab" and "cd" need at most (2 + 2 +
    // 2) * 2 = 12. Without regrowth no copy of the password is left in freed memory.
    events.reserve((username.size() + password.size() + 2) * 2);
    appendUnicodeKeystrokes(events, username);
    if (!username.empty() && !password.empty())
        appendVirtualKey(events, VK_TAB);
    appendUnicodeKeystrokes(events, password);
    if (pressEnter)
        appendVirtualKey(events, VK_RETURN);
    return events;
}

void Win32KeystrokeBuilder::appendUnicodeKeystrokes(std::vector<INPUT>& events, std::wstring_view text)
{
    for (const wchar_t unit : text) {
        events.push_back(keyEvent(0, static_cast<WORD>(unit), KEYEVENTF_UNICODE));
        events.push_back(keyEvent(0, static_cast<WORD>(unit), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
    }
}

void Win32KeystrokeBuilder::appendVirtualKey(std::vector<INPUT>& events, WORD virtualKey)
{
    events.push_back(keyEvent(virtualKey, 0, 0));
    events.push_back(keyEvent(virtualKey, 0, KEYEVENTF_KEYUP));
}
