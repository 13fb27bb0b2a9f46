#include "core/utils/iso_date_time.h"

#include <QTimeZone>

QString IsoDateTime::format(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    if (value.timeSpec() == Qt::LocalTime || value.timeSpec() == Qt::UTC)
        return value.toString(Qt::ISODateWithMs);
    return value.toUTC().toString(Qt::ISODateWithMs);
}

namespace {
// The form format() writes for UTC, "2024-03-01T10:20:30.123Z", read without the general
// parser: that one asks the system's time zone on every call, and a vault holds two dates
// per row. Anything else (or an impossible date) goes the general way.
std::optional<QDateTime> parseCanonicalUtc(const QString& text)
{
    if (text.size() != 24)
        return std::nullopt;
    const char16_t* c = reinterpret_cast<const char16_t*>(text.utf16());
    static constexpr char shape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    for (int i = 0; i < 24; ++i) {
        if (shape[i] == 'd' ? (c[i] < u'0' || c[i] > u'9') : c[i] != char16_t(shape[i]))
            return std::nullopt;
    }
    const auto number = [c](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i)
            value = value * 10 + (c[i] - u'0');
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}
} // namespace

std::optional<QDateTime> IsoDateTime::parse(const QString& text)
{
    if (std::optional<QDateTime> canonical = parseCanonicalUtc(text))
        return canonical;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    if (parsed.timeSpec() != Qt::LocalTime && parsed.timeSpec() != Qt::UTC)
        parsed = parsed.toUTC();
    return parsed;
}
