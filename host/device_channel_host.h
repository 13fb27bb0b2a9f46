#pragma once

#include "core/utils/channel_codec.h"
#include "native/device_call_dispatcher.h"
#include "native/linux/linux_device_services.h"

#include <QCoro/QCoroTask>
#include <memory>

// Serves the device channel "com.quendrel.totp/device" on Linux: turns channel messages into
// calls of the shared method table and its answers back into channel replies.
class DeviceChannelHost
{
public:
    using Services = LinuxDeviceServices::Sources;

    explicit DeviceChannelHost(Services services);

    QCoro::Task<ChannelReply> handleDeviceCall(const ChannelCall& call);

    // Opens the desktop's own settings program; false when none can be started.
    static bool openDesktopSettings();

    // The channel's values in the native services' form and back.
    static DeviceValue toDeviceValue(const QCborValue& value);
    static QCborValue toCborValue(const DeviceValue& value);

private:
    // Held by pointer so that a moved host keeps the addresses the dispatcher holds.
    std::unique_ptr<LinuxDeviceServices> _services;
    std::unique_ptr<DeviceCallDispatcher> _dispatcher;
};
