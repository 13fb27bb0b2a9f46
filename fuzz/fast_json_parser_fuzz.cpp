// The quick JSON reader on any bytes: whenever it reads a value itself, nlohmann's parser
// reads the same value with the same kinds; it never crashes.
#include "core/utils/fast_json_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {
using Json = FastJsonParser::Json;

bool same(const Json& a, const Json& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !same(*i, *j))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!same(a[k], b[k]))
                return false;
        }
        return true;
    }
    return a == b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> quick = FastJsonParser::tryParse(text);
    if (!quick)
        return 0;
    try {
        if (!same(*quick, Json::parse(text.begin(), text.end())))
            std::abort();
    } catch (const Json::parse_error&) {
        std::abort();
    }
    return 0;
}
