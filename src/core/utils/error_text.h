#pragma once

#include <QString>
#include <exception>

// The text form of a failure, as screens and logs show it: the message of the product's own
// exceptions (already in the user's language), else the exception's text without a leading
// "ApiException: " or "Exception: " (kept by some messages from the server's wording).
class ErrorText
{
public:
    ErrorText() = delete;

    static QString of(std::exception_ptr failure);
    // The text of something that is not an exception at all.
    static QString unknown() { return QStringLiteral("Unknown error"); }
};
