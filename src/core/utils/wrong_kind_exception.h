#pragma once

#include <QString>
#include <exception>
#include <string>

// A value of the wrong JSON kind in an imported file ("digits" given as text, a note that
// is a number). Kept apart from FormatException on purpose: the format detector gives up on
// the JSON reading of a text after this one and tries the other formats, while a format
// error ends the detection.
class WrongKindException : public std::exception
{
public:
    explicit WrongKindException(QString message) : _message(std::move(message)), _utf8(_message.toStdString()) {}

    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};
