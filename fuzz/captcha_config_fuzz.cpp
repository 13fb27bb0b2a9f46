// The captcha set-up of the SMS flows is the server's answer: any bytes must read to a
// configuration or fail with a FormatException, never crash.
#include "core/models/captcha_config.h"
#include "core/utils/format_exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    try {
        const CaptchaConfig config = CaptchaConfig::fromJson(json);
        (void)config.supportsWebViewFlow();
    } catch (const FormatException&) {
    }
    return 0;
}
