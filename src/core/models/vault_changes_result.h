#pragma once

#include "core/models/totp_record.h"
#include "core/utils/json_reader.h"

#include <QList>

// The answer of the changes endpoint: what changed since a sync cursor, or every record.
class VaultChangesResult
{
public:
    // The answer lists every record of the vault, not only the changes.
    bool isFullSnapshot = false;
    QList<TotpRecord> records;
    QList<qint64> deletedIds;
    // The vault version the answer brings the client to; 0 when the server gives none.
    qint64 latestSyncVersion = 0;

    // Non-object list elements are skipped; "latestSyncVersion" of a wrong kind throws
    // FormatException, as does a record that fails to read.
    static VaultChangesResult fromJson(const Json& object);
};
