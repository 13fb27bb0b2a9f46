#pragma once

#include <QString>
#include <exception>
#include <string>

// A parse failure of outside input; the message is already in the user's language.
class FormatException : public std::exception
{
public:
    explicit FormatException(QString message) : _message(std::move(message)), _utf8(_message.toStdString()) {}

    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};
