#pragma once

#include "device_call.h"
#include "device_reply.h"

#include <functional>

class AutoTyper;
class DeviceIdSource;
class PackageInstaller;
class QuickFillHotkey;
class SecretProtector;
class SensitiveClipboardWriter;
class ShellOpener;
class WindowControl;

// The method table of the device channel "com.quendrel.totp/device", the same for every
// host: reads the arguments by the channel's rules and calls the host's services. A service
// that is absent answers as the method does when it fails; a method the table does not
// hold answers "not implemented".
class DeviceCallDispatcher
{
public:
    using Answer = std::function<void(DeviceReply)>;

    struct Services
    {
        DeviceIdSource* deviceId = nullptr;
        SecretProtector* secrets = nullptr;
        QuickFillHotkey* hotkey = nullptr;
        AutoTyper* autoTyper = nullptr;
        SensitiveClipboardWriter* clipboard = nullptr;
        ShellOpener* shell = nullptr;
        WindowControl* window = nullptr;
        // Only the Windows program installs packages; without one "installPackage" with a
        // path is not implemented.
        PackageInstaller* installer = nullptr;
    };

    static constexpr const char* hotkeyLabel = "Ctrl+Alt+L";

    explicit DeviceCallDispatcher(Services services);

    // Answers exactly once: at once for most methods, later when the secret protector is slow;
    // never for an "installPackage" whose package was handed over, as the process is ending.
    void dispatch(const DeviceCall& call, Answer answer) const;

    // UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValidUtf8(std::string_view text);

private:
    void installPackage(const DeviceValue& arguments, Answer answer) const;
    DeviceReply deviceUniqueId() const;
    void wrapDeviceSecret(const DeviceValue& arguments, Answer answer) const;
    void unwrapDeviceSecret(const DeviceValue& arguments, Answer answer) const;
    DeviceReply capabilities() const;
    DeviceReply performAutoType(const DeviceValue& arguments) const;
    DeviceReply copySensitiveClipboard(const DeviceValue& arguments) const;

    Services _services;
};
