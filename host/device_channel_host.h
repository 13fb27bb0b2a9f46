#pragma once

#include "core/utils/channel_codec.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

class QuickFillBackend;
class WrappingKeyStore;

// Serves the device channel "com.quendrel.totp/device" on Linux. Methods whose native
// service is not here yet answer "not implemented", and the library falls back.
class DeviceChannelHost
{
public:
    struct Services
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

    explicit DeviceChannelHost(Services services);

    QCoro::Task<ChannelReply> handleDeviceCall(const ChannelCall& call);

    // Opens the desktop's own settings program; false when none can be started.
    static bool openDesktopSettings();

private:
    QCoro::Task<ChannelReply> wrapDeviceSecret(const QCborValue& arguments);
    QCoro::Task<ChannelReply> unwrapDeviceSecret(const QCborValue& arguments);
    ChannelReply capabilities() const;
    ChannelReply performAutoType(const QCborValue& arguments);
    bool quickFillSupported() const;

    Services _services;
};
