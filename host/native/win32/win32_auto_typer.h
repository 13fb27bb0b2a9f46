#pragma once

#include "native/auto_typer.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Types a user name and password into the window that was in front when the quick-fill
// hotkey was last pressed. The typing runs on a worker thread after a short pause that lets
// the target take the focus, and only while the target is still in front. One at a time: a
// request while another is still waiting or typing is refused, so keystrokes never interleave.
class Win32AutoTyper : public AutoTyper
{
public:
    // The system calls around the typing, replaceable so tests can watch them.
    struct Hooks
    {
        std::function<HWND()> foregroundWindow = ::GetForegroundWindow;
        // Sends the events; answers how many were sent.
        std::function<UINT(std::vector<INPUT>&)> sendInput = [](std::vector<INPUT>& events) {
            return SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
        };
        std::chrono::milliseconds settleDelay{140};
    };

    Win32AutoTyper();
    explicit Win32AutoTyper(Hooks hooks);

    // The host's own window: never a target, minimised while typing.
    void setHostWindow(HWND window) { _host = window; }
    // At a hotkey press: the window in front becomes the target when it is a window and not
    // the host's; otherwise the target stays as it was.
    void rememberTarget(HWND foreground);
    HWND target() const { return _target; }

    bool supported() const override { return true; }
    // False, with nothing done, without a valid target other than the host window, with
    // both texts empty, or while an earlier request still runs. True once the worker started.
    bool startAutoType(std::string_view username, std::string_view password, bool pressEnter) override;
    bool isTyping() const { return _typing->load(); }

private:
    struct Request;
    static void run(std::unique_ptr<Request> request);

    Hooks _hooks;
    HWND _host = nullptr;
    HWND _target = nullptr;
    // Shared with the worker, which may outlive this object.
    std::shared_ptr<std::atomic<bool>> _typing;
};
