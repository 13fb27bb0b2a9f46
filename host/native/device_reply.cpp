/*
 * Builds device-channel answers by value, filling only the fields that belong to the chosen kind.
 */
#include "device_reply.h"

#include <utility>

DeviceReply DeviceReply::success(DeviceValue value)
{
    DeviceReply reply;
    reply.kind = Kind::success;
    reply.result = std::move(value);
    return reply;
}

DeviceReply DeviceReply::error(std::string code, std::string message)
{
    DeviceReply reply;
    reply.kind = Kind::error;
    reply.errorCode = std::move(code);
    reply.errorMessage = std::move(message);
    return reply;
}

DeviceReply DeviceReply::notImplemented()
{
    // An empty reply already has the kind notImplemented from its default initializer.
    return {};
}
