/*
 * Compares the fields of two records in a fixed order and names the first that differs, and
 * supplies a filled set of fields to start a reader from. A test can give two readers the same
 * start, run both and compare what they leave. A field added to TotpRecordFields needs a check
 * here too, or a difference in it goes unnoticed.
 */
#pragma once

#include "core/models/totp_record.h"
#include "support/json_same_kinds.h"

#include <QString>

// The name of the first field in which two records' fields differ, empty when none: texts are
// told apart from none and null texts from empty ones, envelope members by order and kind.
// For checks of one reader against another.
inline QString recordFieldsDifference(const TotpRecordFields& a, const TotpRecordFields& b)
{
    // QString's == treats a null and an empty text as equal, so isNull is compared as well.
    const auto sameText = [](const QString& x, const QString& y) { return x == y && x.isNull() == y.isNull(); };
    const auto sameOptional = [&](const std::optional<QString>& x, const std::optional<QString>& y) {
        // When x is empty the first test has already shown that y is empty too, so neither is
        // dereferenced without a value.
        return x.has_value() == y.has_value() && (!x || sameText(*x, *y));
    };
    if (a.id != b.id)
        return QStringLiteral("id");
    if (!sameText(a.name, b.name))
        return QStringLiteral("name");
    // The table holds pointers into a and b, so no text is copied; its order decides which name is
    // returned when several differ.
    const std::pair<const char*, std::pair<const std::optional<QString>*, const std::optional<QString>*>> texts[] = {
        {"issuer", {&a.issuer, &b.issuer}},
        {"secret", {&a.secret, &b.secret}},
        {"iconKey", {&a.iconKey, &b.iconKey}},
        {"password", {&a.password, &b.password}},
        {"clientVersion", {&a.clientVersion, &b.clientVersion}},
        {"websiteUrl", {&a.websiteUrl, &b.websiteUrl}},
        {"notes", {&a.notes, &b.notes}},
        {"folder", {&a.folder, &b.folder}},
        {"encryptedPayload", {&a.encryptedPayload, &b.encryptedPayload}},
    };
    for (const auto& [name, pair] : texts) {
        if (!sameOptional(*pair.first, *pair.second))
            return QString::fromLatin1(name);
    }
    if (a.digits != b.digits)
        return QStringLiteral("digits");
    if (a.period != b.period)
        return QStringLiteral("period");
    if (a.algorithm != b.algorithm)
        return QStringLiteral("algorithm");
    if (a.isArchived != b.isArchived)
        return QStringLiteral("isArchived");
    if (a.isFavorite != b.isFavorite)
        return QStringLiteral("isFavorite");
    if (a.customFields != b.customFields)
        return QStringLiteral("customFields");
    if (a.passkeys != b.passkeys)
        return QStringLiteral("passkeys");
    if (!sameJsonKinds(a.unknownEnvelopeFields, b.unknownEnvelopeFields))
        return QStringLiteral("unknownEnvelopeFields");
    // Four fields share this one name, so the result does not tell which of them differs.
    if (a.syncVersion != b.syncVersion || a.createdAt != b.createdAt || a.updatedAt != b.updatedAt
        || a.vaultUpdatedAt != b.vaultUpdatedAt)
        return QStringLiteral("bookkeeping");
    return {};
}

// Fields with every value set, so that a reader which drops or overwrites one shows.
inline TotpRecordFields recordFieldsBeforeOpening()
{
    TotpRecordFields fields;
    fields.id = 42;
    fields.name = QStringLiteral("orig");
    fields.issuer = QStringLiteral("orig issuer");
    fields.secret = QStringLiteral("ORIGSECRET");
    // 8 digits, 60 seconds and SHA-512 differ from the common 6, 30 and SHA-1, so a reader that
    // falls back to those is noticed.
    fields.digits = 8;
    fields.period = 60;
    fields.algorithm = TotpAlgorithm::sha512;
    fields.iconKey = QStringLiteral("orig-icon");
    fields.isArchived = true;
    fields.isFavorite = true;
    fields.password = QStringLiteral("orig password");
    fields.clientVersion = QStringLiteral("1.0");
    fields.websiteUrl = QStringLiteral("https://orig.example");
    fields.notes = QStringLiteral("orig notes");
    fields.folder = QStringLiteral("Orig");
    fields.customFields = {VaultCustomField(QStringLiteral("f0"), QStringLiteral("orig"), QStringLiteral("v"))};
    PasskeyCredential passkey;
    passkey.credentialId = QStringLiteral("orig-credential");
    fields.passkeys = {passkey};
    fields.unknownEnvelopeFields = Json::object({{"orig", 1}});
    fields.encryptedPayload = QStringLiteral("sealed");
    fields.syncVersion = 7;
    return fields;
}
