#pragma once

#include <optional>
#include <string>

// The identifier of this installation, which device-bound keys are derived from.
class DeviceIdSource
{
public:
    virtual ~DeviceIdSource() = default;
    // None when no identifier can be read or kept: an identifier that was not saved would
    // change at the next start and strand everything bound to it.
    virtual std::optional<std::string> deviceUniqueId() = 0;
};
