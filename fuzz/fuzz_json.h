#pragma once

// Answers and files reach the models through the app's own parse, which refuses what is too
// deep to handle: the harnesses read their input the same way.
#include "core/utils/format_exception.h"
#include "core/utils/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

inline std::optional<Json> parseFuzzJson(const uint8_t* data, size_t size)
{
    try {
        return JsonReader::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FormatException&) {
        return std::nullopt;
    }
}
