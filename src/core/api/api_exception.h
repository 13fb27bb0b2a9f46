#pragma once

#include "core/utils/app_exception.h"

#include <optional>

// The error of every server operation: a message ready to show, in the user's language, and
// the HTTP status when the failure came with an answer.
class ApiException : public AppException
{
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);

    std::optional<int> statusCode() const { return _statusCode; }

private:
    std::optional<int> _statusCode;
};
