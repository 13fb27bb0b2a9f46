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

std::optional<QDateTime> IsoDateTime::parse(const QString& text)
{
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
