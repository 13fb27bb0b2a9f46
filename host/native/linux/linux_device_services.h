#pragma once

#include "linux_quick_fill.h"
#include "linux_secret_protector.h"
#include "native/device_call_dispatcher.h"
#include "native/device_id_source.h"
#include "native/sensitive_clipboard_writer.h"
#include "native/shell_opener.h"
#include "native/window_control.h"

#include <QString>
#include <functional>
#include <optional>

class QuickFillBackend;
class WrappingKeyStore;

// The Linux host's services behind the device channel's method table.
class LinuxDeviceServices : public DeviceIdSource,
                            public SensitiveClipboardWriter,
                            public ShellOpener,
                            public WindowControl
{
public:
    struct Sources
    {
        std::function<std::optional<QString>()> deviceId;
        WrappingKeyStore* keys = nullptr;
        std::function<bool()> openAppSettings;
        std::function<void()> bringToForeground;
        std::function<void()> minimizeToBackground;
        // The global hotkey and typing; none (or one the desktop does not support) answers
        // every capability false.
        QuickFillBackend* quickFill = nullptr;
    };

    explicit LinuxDeviceServices(Sources sources);
    LinuxDeviceServices(const LinuxDeviceServices&) = delete;
    LinuxDeviceServices& operator=(const LinuxDeviceServices&) = delete;

    DeviceCallDispatcher::Services services();

    std::optional<std::string> deviceUniqueId() override;
    // The clipboard counts as supported where the hotkey and typing are, as the settings
    // screen offers the three together.
    bool supported() const override;
    bool copy(std::string_view text) override;
    bool openAppSettings() override;
    void bringToForeground() override;
    void minimizeToBackground() override;

private:
    Sources _sources;
    LinuxSecretProtector _secrets;
    LinuxQuickFill _quickFill;
};
