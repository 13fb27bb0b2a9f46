// The pending AI credential requests and the audit log are the server's answers: any bytes
// must read to a list or fail with a FormatException, never crash. A request that names a
// match code or offers some always asks for one.
#include "core/services/ai_auth/ai_auth_api_service.h"
#include "core/utils/format_exception.h"
#include "fuzz_json.h"

#include <cstddef>
#include <cstdint>

namespace {
void readList(const Json& json, const char* key)
{
    try {
        for (const AiAuthRequestInfo& request : AiAuthApiService::readRequestList(json, key)) {
            if ((request.matchCode || !request.matchCodeOptions.isEmpty()) && !request.requiresMatchCode())
                __builtin_trap();
        }
    } catch (const FormatException&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> parsed = parseFuzzJson(data, size);
    if (!parsed)
        return 0;
    const Json& json = *parsed;
    readList(json, "requests");
    readList(json, "logs");
    return 0;
}
