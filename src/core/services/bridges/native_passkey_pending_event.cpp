/*
 * Turns one CBOR map from the system credential provider into a pending event, or into nothing
 * when its id or type is unusable. fromMap reads the fields through small stateless helpers that
 * accept loosely typed values, so an id sent as text or a title sent as a number still counts. An
 * unreadable optional field is left unset and does not cost the event.
 */
#include "core/services/bridges/native_passkey_pending_event.h"

#include "core/utils/json_reader.h"

#include <QCborValue>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
// Text as is, numbers and booleans in their usual text; none for anything else.
std::optional<QString> textForm(const QCborValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

// A missing key gives an undefined value, which textForm turns into none, so absent, blank and
// unconvertible values look alike to the caller.
std::optional<QString> trimmedText(const QCborMap& map, const QString& key)
{
    const std::optional<QString> text = textForm(map.value(key));
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// Accepts integers, doubles and decimal or 0x-prefixed text: " -0x1F " loses its blanks, sign and
// prefix, is read as 1F in base 16 and comes back as -31.
std::optional<qint64> recordIdOf(const QCborValue& value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bound stays just under 2^63 (about 9.22e18), as converting a double outside the
        // qint64 range is undefined. Within it 12.9 becomes 12 and -12.9 becomes -12.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    const std::optional<QString> text = textForm(value);
    if (!text)
        return std::nullopt;
    QString digits = text->trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    // The sign is already taken off, so a second one, as in "--5" or "0x-5", is refused here
    // instead of being accepted by toLongLong.
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+')))
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -parsed : parsed;
}

std::optional<PasskeyCredential> credentialOf(const QCborValue& value)
{
    if (!value.isMap())
        return std::nullopt;
    try {
        // The CBOR map is rewritten as compact JSON text because PasskeyCredential::fromJson takes
        // what JsonReader parses.
        const QByteArray text = QJsonDocument(value.toMap().toJsonObject()).toJson(QJsonDocument::Compact);
        PasskeyCredential credential = PasskeyCredential::fromJson(JsonReader::parse(text.toStdString()));
        if (credential.credentialId.isEmpty())
            return std::nullopt;
        return credential;
    } catch (...) {
        // A malformed passkey yields none, and fromMap still keeps the event.
        return std::nullopt;
    }
}
} // namespace

std::optional<NativePasskeyPendingEvent> NativePasskeyPendingEvent::fromMap(const QCborMap& map)
{
    static const QStringList types{QStringLiteral("created"), QStringLiteral("used"), QStringLiteral("password_saved"),
                                   QStringLiteral("app_binding_added")};
    NativePasskeyPendingEvent event;
    event.eventId = textForm(map.value(QStringLiteral("eventId"))).value_or(QString()).trimmed();
    event.type = textForm(map.value(QStringLiteral("type"))).value_or(QString()).trimmed();
    if (event.eventId.isEmpty() || !types.contains(event.type))
        return std::nullopt;
    event.credential = credentialOf(map.value(QStringLiteral("credential")));
    event.credentialId = trimmedText(map, QStringLiteral("credentialId"));
    // An explicit credentialId wins; the one inside the passkey fills in when it is missing or
    // blank.
    if (!event.credentialId && event.credential)
        event.credentialId = event.credential->credentialId;
    event.rpName = trimmedText(map, QStringLiteral("rpName"));
    event.websiteUrl = trimmedText(map, QStringLiteral("websiteUrl"));
    event.title = trimmedText(map, QStringLiteral("title"));
    event.username = trimmedText(map, QStringLiteral("username"));
    event.androidPackage = trimmedText(map, QStringLiteral("androidPackage"));
    const std::optional<QString> password = textForm(map.value(QStringLiteral("password")));
    // Blanks can belong to a password, so it is kept untrimmed and dropped only when empty.
    if (password && !password->isEmpty())
        event.password = password;
    event.recordId = recordIdOf(map.value(QStringLiteral("recordId")));
    // Only text can be an ISO-8601 time: a number's digits or a blank would be stored as a
    // passkey's last use that no reader understands.
    const QCborValue timestamp = map.value(QStringLiteral("timestamp"));
    std::optional<QString> when;
    if (timestamp.isString())
        when = trimmedText(map, QStringLiteral("timestamp"));
    // Without a usable text the time of reading, in UTC with milliseconds, stands in.
    event.timestamp = when ? *when : QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return event;
}
