#pragma once

#include "core/utils/json_reader.h"

#include <QString>
#include <optional>

// The answer of a phone registration. Callers only take it as the sign of success.
class RegisterResult
{
public:
    std::optional<qint64> userId;
    std::optional<QString> username;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> message;

    // "userId" (else "id") number or null; the texts text or null, trimmed. Another kind
    // throws FormatException.
    static RegisterResult fromJson(const Json& object);
};
