/*
 * Reads a "vault_changed" JSON object into an event; without an op it stays "upsert", and missing
 * versions become 0.
 */
#include "core/models/unified_vault_changed_event.h"

UnifiedVaultChangedEvent UnifiedVaultChangedEvent::fromJson(const Json& object)
{
    const JsonReader r(object);
    UnifiedVaultChangedEvent event;
    if (std::optional<QString> op = r.optString({"op"}))
        event.op = *op;
    event.recordId = r.optInt({"recordId"});
    event.prevSyncVersion = r.integer({"prevSyncVersion"}, 0);
    event.syncVersion = r.integer({"syncVersion"}, 0);
    event.originClientId = r.optString({"originClientId"});
    return event;
}
