#pragma once

#include "core/models/passkey_credential.h"

#include <QCborMap>
#include <QString>
#include <optional>

// One thing that happened at the system credential provider and waits to be merged into the
// vault: a passkey "created" or "used", a "password_saved", an "app_binding_added".
struct NativePasskeyPendingEvent
{
    QString eventId;
    QString type;
    std::optional<PasskeyCredential> credential;
    std::optional<QString> credentialId;
    std::optional<QString> rpName;
    std::optional<QString> websiteUrl;
    std::optional<qint64> recordId;
    std::optional<QString> title;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> androidPackage;
    QString timestamp;

    // None without an id or with a type outside the four.
    static std::optional<NativePasskeyPendingEvent> fromMap(const QCborMap& map);
};
