#pragma once

#include <QCoro/QCoroTask>

// The macOS option that makes closing the window hide the app instead of quitting it. The
// choice is stored on every platform but handed to the native side only on macOS; no other
// host serves the method, so nothing is sent there.
class MacosWindowService
{
public:
    static constexpr const char* storageKey = "qd_macos_hide_to_background_on_close";
    static constexpr const char* methodName = "setHideToBackgroundOnClose";

    static MacosWindowService& instance();

    // The stored choice; true when never set.
    bool isHideToBackgroundOnCloseEnabledSync() const;
    // Stores first, then tells the native side (macOS only). Store failures reach the caller.
    QCoro::Task<void> setHideToBackgroundOnCloseEnabled(bool enabled);
    // Start-up: tells the native side the stored choice (macOS only).
    QCoro::Task<void> syncToNative();

private:
    MacosWindowService() = default;
    // Never fails: a missing handler is silent, other failures are logged.
    QCoro::Task<void> _pushToNative(bool enabled);
};
