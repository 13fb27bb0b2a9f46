/*
 * Turns a "ready" JSON object into three numbers, each 0 when its key is missing.
 */
#include "core/models/unified_ready_event.h"

UnifiedReadyEvent UnifiedReadyEvent::fromJson(const Json& object)
{
    const JsonReader r(object);
    (void)r.optNumber({"serverTime"});
    UnifiedReadyEvent event;
    event.vaultUpdatedAt = r.integer({"vaultUpdatedAt"}, 0);
    event.aiUpdatedAt = r.integer({"aiUpdatedAt"}, 0);
    event.pendingAiCount = r.integer({"pendingAiCount"}, 0);
    return event;
}
