#pragma once

#include "core/services/bridges/desktop_autofill_capabilities.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

class QObject;

// The application's side of desktop quick fill: the two quick-fill preferences, what the host
// can do, whether the host holds the global hotkey, the host's hotkey notice (handed to the
// home screen, which opens the palette) and typing into the window that was in front at the
// last press. All native work is the host's, over the device channel; every failure turns
// into a fallback answer. UI thread only.
class DesktopAutofillService
{
public:
    static constexpr const char* autoTypeKey = "qd_desktop_opt_in_auto_type_enabled";
    static constexpr const char* hotkeyKey = "qd_desktop_global_quick_fill_hotkey_enabled";

    using HotkeyCallback = std::function<QCoro::Task<void>()>;

    static DesktopAutofillService& instance();

    QCoro::Task<bool> isAutoTypeEnabled();
    QCoro::Task<void> setAutoTypeEnabled(bool enabled);
    QCoro::Task<bool> isGlobalHotkeyEnabled();
    // Stores the preference, then asks the host; the host's answer (false when it refused or
    // did not answer). The preference stays as set either way.
    QCoro::Task<bool> setGlobalHotkeyEnabled(bool enabled);
    // Tells the host the stored preference (the host grabs the hotkey at start whatever it
    // is). Wherever the host serves the method; the answer is ignored.
    QCoro::Task<void> syncNativeHotkeyPreference();
    QCoro::Task<DesktopAutofillCapabilities> getCapabilities();

    // The callback runs on every "onGlobalQuickFillHotkey" from the host; a later attach
    // replaces an earlier one. `owner` lets a detach leave a newer owner's callback alone.
    void attachHotkeyListener(HotkeyCallback callback, const QObject* owner = nullptr);
    // Forgets the callback (only when `owner` attached it, when given) and stops listening.
    void detachHotkeyListener(const QObject* owner = nullptr);
    bool hasHotkeyListener() const { return static_cast<bool>(_hotkeyCallback); }

    // Asks the host to type into the window in front at the last hotkey press. False without
    // the opt-in, with nothing to type, or when the host did not start typing.
    QCoro::Task<bool> performAutoType(QString username, QString password);

private:
    DesktopAutofillService() = default;
    QCoro::Task<bool> readFlag(const char* key, bool missing);

    HotkeyCallback _hotkeyCallback;
    const QObject* _hotkeyOwner = nullptr;
};
