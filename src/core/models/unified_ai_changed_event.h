#pragma once

#include "core/utils/json_reader.h"

#include <QMetaType>
#include <QString>
#include <optional>

// The server's "ai_changed" event: a change of AI agent requests, agents or settings. Ops
// acted on: "request_created", "request_decided", "agent_changed", "settings_changed"; any
// other op is kept as sent.
class UnifiedAiChangedEvent
{
public:
    QString op = QStringLiteral("settings_changed");
    std::optional<QString> requestId;
    qint64 prevSyncVersion = 0;
    qint64 syncVersion = 0;
    std::optional<QString> originClientId;

    // Fails with FormatException on a value of the wrong kind ("agentId" must be a number
    // when present, though it is not kept).
    static UnifiedAiChangedEvent fromJson(const Json& object);
};

Q_DECLARE_METATYPE(UnifiedAiChangedEvent)
