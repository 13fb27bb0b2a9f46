/*
 * Builds an authorisation request from a JSON object, using AiAgentInfo::textList() for its lists
 * and IsoDateTime for the creation time.
 */
#include "core/models/ai_auth_request_info.h"

#include "core/models/ai_agent_info.h"
#include "core/utils/iso_date_time.h"

AiAuthRequestInfo AiAuthRequestInfo::fromJson(const Json& object)
{
    const JsonReader r(object);
    AiAuthRequestInfo request;
    request.id = r.string({"id"});
    request.agentName = r.optString({"agentName"});
    request.targetDomain = r.string({"targetDomain"});
    request.accountHint = r.optString({"accountHint"});
    request.requestedScopes = AiAgentInfo::textList(r.find({"requestedScopes"}));
    request.reason = r.string({"reason"});
    request.ephemeralPubKey = r.string({"ephemeralPubKey"});
    request.matchCode = r.optString({"matchCode"});
    // The raw value is kept because the rule below needs to know whether it was an array, which
    // the text list no longer tells.
    const Json* options = r.find({"matchCodeOptions"});
    request.matchCodeOptions = AiAgentInfo::textList(options);
    // A code or a non-empty array of options requires the match even when the flag is false or
    // absent: options of ["12"] alone give true, [] alone gives false.
    request.matchCodeRequired =
        r.isTrue({"matchCodeRequired"}) || request.matchCode.has_value() || (options && options->is_array() && !options->empty());
    request.status = r.string({"status"}, QStringLiteral("PENDING"));
    request.requestIp = r.optString({"requestIp"});
    // Without a creation time the field keeps its initial value.
    if (const std::optional<QString> created = r.optString({"createdAt"}))
        request.createdAt = IsoDateTime::parse(*created);
    // Read for their kind only.
    (void)r.optNumber({"agentId"});
    for (const char* key : {"grantMode", "expiresAt", "decidedAt", "consumedAt"})
        (void)r.optString({key});
    return request;
}
