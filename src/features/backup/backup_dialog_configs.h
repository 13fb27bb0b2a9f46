#pragma once

#include <QString>

#include <optional>

// The export dialog's answer.
struct ExportConfig
{
    bool isDeviceBound = true;
    // The typed password of a password backup; none for a device-bound one.
    std::optional<QString> password;
};

// The answer of both import dialogs.
struct ImportConfig
{
    // The typed password, or empty from the device-bound confirmation.
    QString password;
    // true: keep the vault and add the backup's records; false: replace them all.
    bool merge = true;
};
