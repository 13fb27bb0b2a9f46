// One AI credential request as the server answers it (the request a notice names, or a
// decision's result): any bytes must read to a request, to none when the answer carries no
// request object, or fail with a FormatException, never crash.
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
        const std::optional<AiAuthRequestInfo> request = AiAuthApiService::readRequest(json);
        const Json* answered = JsonReader::dataOf(json);
        const bool hasObject = answered && answered->is_object();
        if (request.has_value() != hasObject)
            __builtin_trap();
        if (request && request->matchCode && !request->requiresMatchCode())
            __builtin_trap();
    } catch (const FormatException&) {
    }
    return 0;
}
