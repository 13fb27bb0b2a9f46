// Records come from backups, rescue copies and the server: any bytes must parse to a
// record, or fail with a FormatException, never crash.
#include "core/models/totp_record.h"
#include "core/utils/format_exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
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
