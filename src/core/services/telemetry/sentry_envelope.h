#pragma once

#include "core/utils/json_reader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One envelope of the Sentry protocol: a JSON header line, then per item a JSON item header
// line (type and payload length in bytes) and the payload.
struct SentryEnvelope
{
    struct Item
    {
        QString type; // "event", "user_report"
        QByteArray payload;
    };

    QString eventId;
    QString dsn;
    // Set by the transport just before it sends.
    QDateTime sentAt;
    QList<Item> items;

    QByteArray serialize() const;
    // Reads an envelope back (the first item header's length decides its payload).
    static SentryEnvelope parse(const QByteArray& bytes);
    static SentryEnvelope forEvent(const QString& dsn, const QString& eventId, const Json& payload);
};
