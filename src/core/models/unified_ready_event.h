#pragma once

#include "core/utils/json_reader.h"

#include <QMetaType>

// The server's "ready" event, sent once a stream is open: where the vault and the AI
// settings stand now, so a follower can tell whether it missed anything.
class UnifiedReadyEvent
{
public:
    qint64 vaultUpdatedAt = 0;
    qint64 aiUpdatedAt = 0;
    qint64 pendingAiCount = 0;

    // Fails with FormatException on a value of the wrong kind ("serverTime" must be a number
    // when present, though it is not kept).
    static UnifiedReadyEvent fromJson(const Json& object);
};

Q_DECLARE_METATYPE(UnifiedReadyEvent)
