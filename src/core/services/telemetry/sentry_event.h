#pragma once

#include "core/utils/json_reader.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// One exception of a crash report.
struct SentryException
{
    QString type;
    std::optional<QString> value;
    // Where the crash client caught it ("uncaught", "generic", "api_client").
    std::optional<QString> mechanismType;
};

struct SentryBreadcrumb
{
    QDateTime timestamp;
    std::optional<QString> message;
    std::optional<QString> category;
    // Values of any JSON kind; the privacy filter rewrites text values only.
    Json data = Json::object();
};

struct SentryRequest
{
    std::optional<QString> url;
    std::optional<QString> method;
    std::optional<QString> queryString;
    std::optional<QString> fragment;
    std::optional<QString> cookies;
    QMap<QString, QString> headers;
    // The request body as sent (text or JSON).
    Json data;
};

struct SentryUser
{
    std::optional<QString> id;
    std::optional<QString> email;
    std::optional<QString> username;
    std::optional<QString> ipAddress;
    Json data;
};

// A crash or error report in the form of the Sentry event protocol, with the parts this
// app fills in and the privacy filter reads.
struct SentryEvent
{
    QString eventId; // 32 lower-case hex digits
    QDateTime timestamp;
    QString level = QStringLiteral("error");
    std::optional<QString> release;
    std::optional<QString> environment;
    std::optional<QString> message;         // the formatted message
    std::optional<QString> messageTemplate; // with its parameters, dropped by the filter
    QStringList messageParams;
    QList<SentryException> exceptions;
    QList<SentryBreadcrumb> breadcrumbs;
    QMap<QString, QString> tags;
    std::optional<SentryRequest> request;
    std::optional<SentryUser> user;
    // The text form of the thrown object, kept for the noise tests only; never sent.
    std::optional<QString> throwable;
    // The HTTP status of the failed answer (response context).
    std::optional<int> responseStatusCode;
    Json extra = Json::object();
    Json contexts = Json::object();

    // The event as the protocol's JSON payload.
    Json toJson() const;
    static QString newEventId();
};
