/*
 * Reads an "ai_changed" JSON object into an event, with missing versions as 0.
 */
#include "core/models/unified_ai_changed_event.h"

UnifiedAiChangedEvent UnifiedAiChangedEvent::fromJson(const Json& object)
{
    const JsonReader r(object);
    (void)r.optNumber({"agentId"});
    UnifiedAiChangedEvent event;
    // Without an op the default "settings_changed" stays, so op is not emptied.
    if (std::optional<QString> op = r.optString({"op"}))
        event.op = *op;
    event.requestId = r.optString({"requestId"});
    event.prevSyncVersion = r.integer({"prevSyncVersion"}, 0);
    event.syncVersion = r.integer({"syncVersion"}, 0);
    event.originClientId = r.optString({"originClientId"});
    return event;
}
