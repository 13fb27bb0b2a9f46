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
// The forms format() writes, "2024-03-01T10:20:30.123Z" for UTC and the same without "Z" for
// local time, read without the general parser: a vault holds two dates per row, and that
// parser costs several times the construction. Anything else (or an impossible date) goes
// the general way; the result is the one it gives.
std::optional<QDateTime> parseWrittenForm(const QString& text)
{
    const bool utc = text.size() == 24;
    if (!utc && text.size() != 23)
        return std::nullopt;
    const char16_t* c = reinterpret_cast<const char16_t*>(text.utf16());
    static constexpr char shape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    for (int i = 0; i < text.size(); ++i) {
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
    QDateTime value(date, time, utc ? Qt::UTC : Qt::LocalTime);
    // A local time the clocks skip is invalid: the general way answers it.
    if (!value.isValid())
        return std::nullopt;
    return value;
}
} // namespace

std::optional<QDateTime> IsoDateTime::parse(const QString& text)
{
    if (std::optional<QDateTime> written = parseWrittenForm(text))
        return written;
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
