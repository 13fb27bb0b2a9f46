// The list of bound AI agents is the server's answer: any bytes must read to a list or fail
// with a FormatException, never crash; elements that are not objects are skipped.
#include "core/services/ai_auth/ai_auth_api_service.h"
#include "core/utils/format_exception.h"
#include "fuzz_json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> parsed = parseFuzzJson(data, size);
    if (!parsed)
        return 0;
    const Json& json = *parsed;
    try {
        const QList<AiAgentInfo> agents = AiAuthApiService::readAgentList(json);
        // Read only from the array under "data", one agent per element at most.
        const Json* list = JsonReader::dataOf(json);
        if (list && list->is_object() && list->contains("agents"))
            list = &list->at("agents");
        else
            list = nullptr;
        if (!agents.isEmpty() && (!list || !list->is_array() || qsizetype(list->size()) < agents.size()))
            __builtin_trap();
        for (const AiAgentInfo& agent : agents)
            (void)agent.isActive();
    } catch (const FormatException&) {
    }
    return 0;
}
