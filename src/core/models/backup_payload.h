#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_note.h"

#include <QList>

// What a backup file decodes to: its records in file order, and the entries left out (a
// value of the wrong kind costs its entry alone).
struct BackupPayload
{
    QList<TotpRecord> records;
    ImportNotes notes;
};
