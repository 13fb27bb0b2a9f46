#pragma once

// Opens the system's own settings program.
class ShellOpener
{
public:
    virtual ~ShellOpener() = default;
    // True when the system reports that it started.
    virtual bool openAppSettings() = 0;
};
