#pragma once

#include "core/utils/app_exception.h"

// A parse failure of outside input; the message is already in the user's language.
class FormatException : public AppException
{
public:
    explicit FormatException(QString message) : AppException(std::move(message)) {}
};
