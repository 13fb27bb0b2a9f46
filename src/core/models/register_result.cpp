/*
 * Reads the answer to a registration from JSON, leaving absent values as none.
 */
#include "core/models/register_result.h"

RegisterResult RegisterResult::fromJson(const Json& object)
{
    const JsonReader reader(object);
    RegisterResult result;
    result.userId = reader.optInt({"userId", "id"});
    const auto trimmed = [&reader](const char* key) -> std::optional<QString> {
        const std::optional<QString> text = reader.optString({key});
        // Keeps a missing text apart from a blank one, which becomes an empty text.
        if (!text)
            return std::nullopt;
        return text->trimmed();
    };
    result.username = trimmed("username");
    result.email = trimmed("email");
    result.phone = trimmed("phone");
    result.message = reader.optString({"message"});
    return result;
}
