#pragma once

#include <QString>
#include <optional>

// The device identifier the host answers to "getDeviceUniqueId".
class DeviceIdentifier
{
public:
    struct Sources
    {
        // The machine's own identifier; read first.
        QString machineIdFile;
        // The app's data folder holding "device_id"; empty when no data folder can be found.
        QString dataFolder;
    };

    static Sources defaultSources();

    // The machine id, else the persisted "device_id", else a new identifier written to it.
    // None when a new identifier could not be persisted: an unsaved id would change at
    // every start and strand everything bound to it.
    static std::optional<QString> read(const Sources& sources);
};
