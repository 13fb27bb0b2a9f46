// The captcha set-up of the SMS flows is the server's answer: any bytes must read to a
// configuration or fail with a FormatException, never crash.
#include "core/models/captcha_config.h"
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
        const CaptchaConfig config = CaptchaConfig::fromJson(json);
        (void)config.supportsWebViewFlow();
    } catch (const FormatException&) {
    }
    return 0;
}
