/*
 * Builds the JSON payload of a crash report in the Sentry event format. toJson() goes through the
 * report part by part and writes an optional part only when it is set, so an absent field is
 * missing from the JSON rather than null. Two helpers turn times into UTC text and string maps
 * into JSON objects. Values are written as they stand, without redaction, so an event has to go
 * through the privacy filter before it is serialized.
 */
#include "core/services/telemetry/sentry_event.h"

#include <QUuid>

namespace {
// Converting to UTC first makes the text end in "Z": 12:00:00.250 at +02:00 becomes 10:00:00.250Z.
QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

Json stringMap(const QMap<QString, QString>& map)
{
    Json out = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out[JsonReader::toStd(it.key())] = JsonReader::toStd(it.value());
    return out;
}
} // namespace

QString SentryEvent::newEventId()
{
    // Id128 leaves out the braces and dashes of the usual UUID text, which gives the 32 hex digits
    // an event id needs.
    return QUuid::createUuid().toString(QUuid::Id128);
}

Json SentryEvent::toJson() const
{
    Json out = Json::object();
    out["event_id"] = JsonReader::toStd(eventId);
    // An unset timestamp falls back to the moment of serialization, so two calls on such an event
    // can give different times.
    out["timestamp"] = JsonReader::toStd(isoUtc(timestamp.isValid() ? timestamp : QDateTime::currentDateTimeUtc()));
    out["platform"] = "native";
    out["level"] = JsonReader::toStd(level);
    if (release)
        out["release"] = JsonReader::toStd(*release);
    if (environment)
        out["environment"] = JsonReader::toStd(*environment);
    // Either text alone opens the message object. After the privacy filter only the formatted one
    // is left, so "message" and "params" then stay out.
    if (message || messageTemplate) {
        Json m = Json::object();
        if (message)
            m["formatted"] = JsonReader::toStd(*message);
        if (messageTemplate) {
            m["message"] = JsonReader::toStd(*messageTemplate);
            Json params = Json::array();
            for (const QString& p : messageParams)
                params.push_back(JsonReader::toStd(p));
            m["params"] = params;
        }
        out["message"] = m;
    }
    if (!exceptions.isEmpty()) {
        Json values = Json::array();
        for (const SentryException& e : exceptions) {
            Json item = Json::object();
            item["type"] = JsonReader::toStd(e.type);
            if (e.value)
                item["value"] = JsonReader::toStd(*e.value);
            if (e.mechanismType)
                item["mechanism"] = Json{{"type", JsonReader::toStd(*e.mechanismType)}};
            values.push_back(item);
        }
        out["exception"] = Json{{"values", values}};
    }
    if (!breadcrumbs.isEmpty()) {
        Json values = Json::array();
        for (const SentryBreadcrumb& b : breadcrumbs) {
            Json item = Json::object();
            item["timestamp"] = JsonReader::toStd(isoUtc(b.timestamp));
            if (b.message)
                item["message"] = JsonReader::toStd(*b.message);
            if (b.category)
                item["category"] = JsonReader::toStd(*b.category);
            if (!b.data.empty())
                item["data"] = b.data;
            values.push_back(item);
        }
        out["breadcrumbs"] = Json{{"values", values}};
    }
    if (!tags.isEmpty())
        out["tags"] = stringMap(tags);
    if (request) {
        Json r = Json::object();
        if (request->url)
            r["url"] = JsonReader::toStd(*request->url);
        if (request->method)
            r["method"] = JsonReader::toStd(*request->method);
        if (request->queryString)
            r["query_string"] = JsonReader::toStd(*request->queryString);
        if (request->fragment)
            r["fragment"] = JsonReader::toStd(*request->fragment);
        if (request->cookies)
            r["cookies"] = JsonReader::toStd(*request->cookies);
        if (!request->headers.isEmpty())
            r["headers"] = stringMap(request->headers);
        // The test is for null, not for emptiness: a body that is an empty string or object is
        // still written.
        if (!request->data.is_null())
            r["data"] = request->data;
        out["request"] = r;
    }
    if (user) {
        Json u = Json::object();
        if (user->id)
            u["id"] = JsonReader::toStd(*user->id);
        if (user->email)
            u["email"] = JsonReader::toStd(*user->email);
        if (user->username)
            u["username"] = JsonReader::toStd(*user->username);
        if (user->ipAddress)
            u["ip_address"] = JsonReader::toStd(*user->ipAddress);
        if (!user->data.is_null())
            u["data"] = user->data;
        out["user"] = u;
    }
    // A copy, because the status is merged in while the event stays const. With no contexts and a
    // status of 503 the result is {"response": {"status_code": 503}}; a "response" member already
    // present is replaced.
    Json ctx = contexts.is_object() ? contexts : Json::object();
    if (responseStatusCode)
        ctx["response"] = Json{{"status_code", *responseStatusCode}};
    if (!ctx.empty())
        out["contexts"] = ctx;
    // The kind is checked first because the filter keeps the kind it is given, so extra can be
    // null here.
    if (extra.is_object() && !extra.empty())
        out["extra"] = extra;
    return out;
}
