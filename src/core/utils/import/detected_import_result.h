#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_note.h"

#include <QList>
#include <QString>

// The format detector's answer: where the text came from (in the user's language), its
// records in source order, and the entries left out or changed beside them for the preview.
// isEncrypted marks one of this app's own encrypted backups; records are then empty.
struct DetectedImportResult
{
    QString sourceName;
    QList<TotpRecord> records;
    bool isEncrypted = false;
    ImportNotes notes;
};
