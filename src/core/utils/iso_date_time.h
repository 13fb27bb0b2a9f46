#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Date-times in stored and server JSON: ISO-8601 extended form with milliseconds.
class IsoDateTime
{
public:
    // UTC ends in "Z"; a local time carries no zone; a fixed offset is written as UTC.
    static QString format(const QDateTime& value);
    // Accepts the written form, a space in place of "T", a date alone, any number of
    // fractional digits and a "+hh:mm" offset (read as the same instant in UTC). None
    // for anything else.
    static std::optional<QDateTime> parse(const QString& text);
};
