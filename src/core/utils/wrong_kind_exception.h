#pragma once

#include "core/utils/app_exception.h"

// A value of the wrong JSON kind in an imported file ("digits" given as text, a note that
// is a number). Kept apart from FormatException on purpose: the format detector gives up on
// the JSON reading of a text after this one and tries the other formats, while a format
// error ends the detection.
class WrongKindException : public AppException
{
public:
    explicit WrongKindException(QString message) : AppException(std::move(message)) {}
};
