#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

// The error of every server operation: a message ready to show, in the user's language, and
// the HTTP status when the failure came with an answer.
class ApiException : public std::exception
{
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);

    const QString& message() const { return _message; }
    std::optional<int> statusCode() const { return _statusCode; }

    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::optional<int> _statusCode;
    std::string _utf8;
};
