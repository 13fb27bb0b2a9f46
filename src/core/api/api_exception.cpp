/*
 * Passes the message to the base exception and keeps the optional status.
 */
#include "core/api/api_exception.h"

ApiException::ApiException(QString message, std::optional<int> statusCode)
    : AppException(std::move(message)), _statusCode(statusCode)
{
}
