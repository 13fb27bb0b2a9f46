/*
 * Writes and reads the envelope format: a JSON header line, then for each item a JSON header line
 * and its payload, each closed by a newline. serialize() and parse() must agree on this framing,
 * because a report saved by one run is read back by a later one.
 */
#include "core/services/telemetry/sentry_envelope.h"

#include "core/utils/format_exception.h"

SentryEnvelope SentryEnvelope::forEvent(const QString& dsn, const QString& eventId, const Json& payload)
{
    SentryEnvelope envelope;
    envelope.eventId = eventId;
    envelope.dsn = dsn;
    // sentAt stays unset here, so serialize() leaves "sent_at" out.
    envelope.items.append({QStringLiteral("event"), QByteArray::fromStdString(payload.dump())});
    return envelope;
}

QByteArray SentryEnvelope::serialize() const
{
    Json header = Json::object();
    header["event_id"] = JsonReader::toStd(eventId);
    if (!dsn.isEmpty())
        header["dsn"] = JsonReader::toStd(dsn);
    if (sentAt.isValid())
        header["sent_at"] = JsonReader::toStd(sentAt.toUTC().toString(Qt::ISODateWithMs));
    QByteArray out = QByteArray::fromStdString(header.dump());
    out += '\n';
    for (const Item& item : items) {
        Json itemHeader = Json::object();
        itemHeader["type"] = JsonReader::toStd(item.type);
        // Counts bytes, not characters: {"a":1} gives 7. The reader relies on it, so a payload may
        // hold newlines.
        itemHeader["length"] = item.payload.size();
        out += QByteArray::fromStdString(itemHeader.dump());
        out += '\n';
        out += item.payload;
        out += '\n';
    }
    return out;
}

SentryEnvelope SentryEnvelope::parse(const QByteArray& bytes)
{
    SentryEnvelope envelope;
    qsizetype pos = bytes.indexOf('\n');
    if (pos < 0)
        throw FormatException(QStringLiteral("Envelope without header"));
    const Json header = JsonReader::parse(std::string_view(bytes.constData(), size_t(pos)));
    const JsonReader reader(header);
    envelope.eventId = reader.string({"event_id"});
    envelope.dsn = reader.string({"dsn"});
    if (const std::optional<QString> sent = reader.optString({"sent_at"}))
        envelope.sentAt = QDateTime::fromString(*sent, Qt::ISODateWithMs);
    ++pos;
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', pos);
        // An item header without its newline is cut off; the items before it are kept.
        if (end < 0)
            break;
        const Json itemHeader = JsonReader::parse(std::string_view(bytes.constData() + pos, size_t(end - pos)));
        const JsonReader item(itemHeader);
        const qint64 length = item.integer({"length"}, 0);
        if (length < 0 || end + 1 + length > bytes.size())
            throw FormatException(QStringLiteral("Envelope item longer than the envelope"));
        envelope.items.append({item.string({"type"}), bytes.mid(end + 1, length)});
        // With the header's newline at 40 and length 7 the payload fills 41 to 47, its newline is
        // at 48 and the next header begins at 49.
        pos = end + 1 + length + 1;
    }
    return envelope;
}
