#pragma once

#include "native/device_id_source.h"

#include <windows.h>

#include <optional>
#include <string>

// The identifier of the Windows installation: the machine GUID from the registry (64-bit
// view), else the identifier kept in "quendrel-totp\device_id" under the user's roaming
// application-data folder, else a new GUID written there. When none can be read or kept the
// answer is none, never a made-up text that every such machine would share.
class Win32DeviceIdentifier : public DeviceIdSource
{
public:
    struct Sources
    {
        HKEY root = HKEY_LOCAL_MACHINE;
        std::wstring subKey = L"SOFTWARE\\Microsoft\\Cryptography";
        std::wstring valueName = L"MachineGuid";
        // The roaming application-data folder; empty asks the shell for it.
        std::wstring roamingFolder;
    };

    static constexpr const wchar_t* folderName = L"quendrel-totp";
    static constexpr const wchar_t* fileName = L"device_id";

    Win32DeviceIdentifier();
    explicit Win32DeviceIdentifier(Sources sources);

    std::optional<std::string> deviceUniqueId() override;

    // A new GUID as lower-case 8-4-4-4-12 hexadecimal; none when the system makes none.
    static std::optional<std::string> newGuidText();

private:
    std::optional<std::string> readRegistry() const;
    std::optional<std::wstring> roamingFolder() const;

    Sources _sources;
};
