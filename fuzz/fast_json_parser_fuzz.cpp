// The quick JSON reader on any bytes: whenever it reads a value itself, nlohmann's parser
// reads the same value with the same kinds; it never crashes.
#include "core/utils/fast_json_parser.h"
#include "support/json_same_kinds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using Json = FastJsonParser::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> quick = FastJsonParser::tryParse(text);
    if (!quick)
        return 0;
    try {
        if (!sameJsonKinds(*quick, Json::parse(text.begin(), text.end())))
            std::abort();
    } catch (const Json::parse_error&) {
        std::abort();
    }
    return 0;
}
