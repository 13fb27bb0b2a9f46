#pragma once

#include "core/models/backup_payload.h"

#include <QString>

// A picked backup file and what this device could read of it without asking the user.
struct InspectedBackup
{
    // The picked file's name, "backup.txt" when the picker gives none.
    QString fileName;
    // The whole file text with one leading byte-order mark removed, otherwise unchanged.
    QString content;
    // The content opened with this device's identifier and held at least one record.
    bool isDeviceBound = false;
    // The decoded records when isDeviceBound, else empty.
    BackupPayload payload;
};
