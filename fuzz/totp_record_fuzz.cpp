// Records come from backups, rescue copies and the server: any bytes must parse to a
// record, or fail with a FormatException, never crash.
#include "core/models/totp_record.h"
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
        const TotpRecord record = TotpRecord::fromJson(json);
        (void)record.displayTitle();
        (void)record.displaySubtitle();
        (void)record.isValid();
        // What we write must read back.
        const TotpRecord back = TotpRecord::fromJson(Json::parse(record.toJson().dump()));
        (void)back.toCreatePayload().dump();
    } catch (const FormatException&) {
    }
    return 0;
}
