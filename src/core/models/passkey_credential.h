#pragma once

#include "core/utils/json_reader.h"

#include <QList>
#include <QString>
#include <optional>

// A WebAuthn passkey kept in a record. Immutable; equal when all twelve fields are.
class PasskeyCredential
{
public:
    QString credentialId;
    QString rpId;
    QString rpName;
    QString userHandle;
    QString userName;
    QString userDisplayName;
    qint64 keyAlgorithm = -7; // COSE number; -7 is ES256
    QString privateKey;
    qint64 signCount = 0;
    bool discoverable = true;
    QString createdAt;
    std::optional<QString> lastUsedAt;

    // Never fails: camelCase keys first, then snake_case; odd values fall back.
    static PasskeyCredential fromJson(const Json& object);
    Json toJson() const;
    // A JSON list, or JSON text of one; anything malformed gives the empty list. Passkeys
    // without a credential id are dropped.
    static QList<PasskeyCredential> parseList(const Json* value);
    static QList<PasskeyCredential> parseList(const QString& text);

    PasskeyCredential copyWith(std::optional<QString> newLastUsedAt) const;

    friend bool operator==(const PasskeyCredential& a, const PasskeyCredential& b) = default;
};

size_t qHash(const PasskeyCredential& passkey, size_t seed = 0);
