#pragma once

#include "device_value.h"

#include <string>

// One call of the device channel: the method name and its arguments.
struct DeviceCall
{
    std::string method;
    DeviceValue arguments;
};
