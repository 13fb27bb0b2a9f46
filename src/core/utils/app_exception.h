#pragma once

#include <QString>
#include <exception>
#include <string>

// The product's own failures: a message ready to show, already in the user's language.
// ErrorText shows every one of them by its message; catch a derived type only to act on
// what it carries (an HTTP status, for example).
class AppException : public std::exception
{
public:
    explicit AppException(QString message) : _message(std::move(message)), _utf8(_message.toStdString()) {}

    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};
