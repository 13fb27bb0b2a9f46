/*
 * Checks and claims a typing request on the calling thread, asks for the target window to come to
 * the front, and hands everything to a detached worker that waits, checks the focus again and
 * sends the keystrokes. The worker gets its own request with copies of the texts and hooks and a
 * share of the busy flag, so it needs nothing from the object that started it. Destroying the
 * request wipes the texts and frees the flag for the next one.
 */
#include "win32_auto_typer.h"

#include "native/secure_buffer.h"
#include "win32_keystroke_builder.h"
#include "win32_text.h"

#include <system_error>
#include <thread>

struct Win32AutoTyper::Request
{
    HWND target = nullptr;
    std::string username;
    std::string password;
    bool pressEnter = false;
    Hooks hooks;
    std::shared_ptr<std::atomic<bool>> typing;

    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request()
    {
        SecureBuffer::wipe(username);
        SecureBuffer::wipe(password);
        if (typing)
            typing->store(false);
    }
};

namespace {
void wipe(std::wstring& text)
{
    SecureBuffer::wipe(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}
} // namespace

Win32AutoTyper::Win32AutoTyper() : Win32AutoTyper(Hooks{}) {}

Win32AutoTyper::Win32AutoTyper(Hooks hooks)
    : _hooks(std::move(hooks)), _typing(std::make_shared<std::atomic<bool>>(false))
{
}

void Win32AutoTyper::rememberTarget(HWND foreground)
{
    if (foreground && foreground != _host && IsWindow(foreground))
        _target = foreground;
}

bool Win32AutoTyper::startAutoType(std::string_view username, std::string_view password, bool pressEnter)
{
    if (!_target || _target == _host || !IsWindow(_target) || (username.empty() && password.empty()))
        return false;
    bool idle = false;
    // Testing and setting in one step lets just one of two simultaneous calls through.
    if (!_typing->compare_exchange_strong(idle, true))
        return false;

    auto request = std::make_unique<Request>();
    // Set first, so that an exception while the texts are copied still clears the flag through the
    // request's destructor.
    request->typing = _typing;
    request->target = _target;
    request->username.assign(username);
    request->password.assign(password);
    request->pressEnter = pressEnter;
    request->hooks = _hooks;

    if (_host && IsWindow(_host))
        ShowWindow(_host, SW_MINIMIZE);
    if (IsIconic(_target))
        ShowWindow(_target, SW_RESTORE);
    SetForegroundWindow(_target);

    try {
        std::thread(&Win32AutoTyper::run, std::move(request)).detach();
    } catch (const std::system_error&) {
        // The request, if it was not handed over, clears the flag as it goes.
        _typing->store(false);
        return false;
    }
    return true;
}

void Win32AutoTyper::run(std::unique_ptr<Request> request)
{
    std::this_thread::sleep_for(request->hooks.settleDelay);
    // The user may have switched away meanwhile: then nothing is typed anywhere.
    if (request->hooks.foregroundWindow() != request->target || !IsWindowVisible(request->target))
        return;
    std::optional<std::wstring> username = Win32Text::toWide(request->username);
    std::optional<std::wstring> password = Win32Text::toWide(request->password);
    // Both texts must convert before anything is typed, so a bad password never leaves a lone user
    // name in the target.
    if (username && password) {
        std::vector<INPUT> events = Win32KeystrokeBuilder::build(*username, *password, request->pressEnter);
        request->hooks.sendInput(events);
        // The events spell out both texts unit by unit, so they are wiped as well.
        SecureBuffer::wipe(events.data(), events.size() * sizeof(INPUT));
    }
    if (username)
        wipe(*username);
    if (password)
        wipe(*password);
}
