/*
 * Turns a JSON object into an agent record, checking the id before the other fields are read.
 */
#include "core/models/ai_agent_info.h"

AiAgentInfo AiAgentInfo::fromJson(const Json& object)
{
    const JsonReader r(object);
    const Json* id = r.find({"id"});
    // The read below has a default of 0, so a missing id is refused here first.
    if (!id || !id->is_number())
        JsonReader::failWrongKind("id");
    AiAgentInfo agent;
    agent.id = r.integer({"id"}, 0);
    agent.agentName = r.string({"agentName"});
    agent.tokenPrefix = r.string({"tokenPrefix"});
    agent.allowedScopes = textList(r.find({"allowedScopes"}));
    agent.blockedDomains = textList(r.find({"blockedDomains"}));
    agent.status = r.string({"status"}, QStringLiteral("active"));
    // Read for their kind only.
    (void)r.optString({"lastUsedAt"});
    (void)r.optString({"createdAt"});
    return agent;
}

QStringList AiAgentInfo::textList(const Json* value)
{
    QStringList list;
    // Covers a missing key too, so callers can pass the result of find() unchecked.
    if (!value || !value->is_array())
        return list;
    for (const Json& element : *value)
        list.append(JsonReader::textOf(element));
    return list;
}
