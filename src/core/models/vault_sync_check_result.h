#pragma once

#include "core/utils/json_reader.h"

#include <QList>
#include <QString>

// The server's answer to the quick sync check. Immutable value.
class VaultSyncCheckResult
{
public:
    bool hasUpdates = false;
    // The server's current vault version.
    qint64 vaultUpdatedAt = 0;
    qint64 totalRecords = 0;
    // Ids deleted on the server.
    QList<qint64> deletedIds;

    static VaultSyncCheckResult fromJson(const Json& object);
    Json toJson() const;
    QString toString() const;
};
