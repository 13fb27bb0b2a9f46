#pragma once

#include "core/models/totp_record.h"

#include <QList>

// What a backup file decodes to: its records in file order.
struct BackupPayload
{
    QList<TotpRecord> records;
};
