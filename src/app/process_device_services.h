#pragma once

#include "features/device/device_services.h"

// The root's one reach for the process's device services: every screen is handed what it
// uses of these, never the singletons themselves.
class ProcessDeviceServices
{
public:
    // `lifecycle` null takes the one the app installed at start (none in some tests).
    static DeviceServices make(AppLifecycle* lifecycle = nullptr);
};
