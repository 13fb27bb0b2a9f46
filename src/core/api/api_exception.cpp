#include "core/api/api_exception.h"

ApiException::ApiException(QString message, std::optional<int> statusCode)
    : _message(std::move(message)), _statusCode(statusCode), _utf8(_message.toStdString())
{
}
