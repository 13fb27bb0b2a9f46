#pragma once

#include "device_value.h"

#include <string>

// The answer to a device-channel call: a result, an error with its code and message, or
// "not implemented", which the library takes as "no answer" and falls back.
struct DeviceReply
{
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    DeviceValue result;
    std::string errorCode;
    std::string errorMessage;

    static DeviceReply success(DeviceValue value);
    static DeviceReply error(std::string code, std::string message);
    static DeviceReply notImplemented();
};
