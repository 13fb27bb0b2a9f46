/*
 * Gathers a record's fields through chained setters and turns them into a TotpRecord. The setters
 * write into the one struct f and return the builder; a repeated plain setter overwrites, while
 * customField(), urlField() and passkey() append. build() leaves f as it was, so one builder can
 * yield several records with changes in between.
 */
#pragma once

#include "core/models/totp_record.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

// Builds records for tests in one expression: TestRecordBuilder(5, "alice").secret("...").
class TestRecordBuilder
{
public:
    TestRecordBuilder(qint64 id, const QString& name)
    {
        f.id = id;
        f.name = name;
    }

    TestRecordBuilder& issuer(const QString& v) { f.issuer = v; return *this; }
    TestRecordBuilder& secret(const QString& v) { f.secret = v; return *this; }
    TestRecordBuilder& digits(int v) { f.digits = v; return *this; }
    TestRecordBuilder& period(int v) { f.period = v; return *this; }
    TestRecordBuilder& iconKey(const QString& v) { f.iconKey = v; return *this; }
    TestRecordBuilder& archived(bool v = true) { f.isArchived = v; return *this; }
    TestRecordBuilder& favorite(bool v = true) { f.isFavorite = v; return *this; }
    TestRecordBuilder& password(const QString& v) { f.password = v; return *this; }
    TestRecordBuilder& website(const QString& v) { f.websiteUrl = v; return *this; }
    TestRecordBuilder& notes(const QString& v) { f.notes = v; return *this; }
    TestRecordBuilder& folder(const QString& v) { f.folder = v; return *this; }
    TestRecordBuilder& customField(const QString& name, const QString& value)
    {
        // The id is derived from the name: "pin" gets "pin-id". Using a name twice, here or in
        // urlField(), gives two fields with the same id.
        f.customFields.append(VaultCustomField(name + QStringLiteral("-id"), name, value));
        return *this;
    }
    TestRecordBuilder& urlField(const QString& name, const QString& value)
    {
        f.customFields.append(VaultCustomField(name + QStringLiteral("-id"), name, value, VaultCustomFieldType::url));
        return *this;
    }
    TestRecordBuilder& passkey(const QString& credentialId, const QString& rpId = QStringLiteral("example.com"),
                               const QString& userHandle = QStringLiteral("u1"),
                               const QString& createdAt = QStringLiteral("2024-01-01T00:00:00Z"))
    {
        PasskeyCredential p;
        p.credentialId = credentialId;
        p.rpId = rpId;
        p.userHandle = userHandle;
        p.createdAt = createdAt;
        f.passkeys.append(p);
        return *this;
    }
    TestRecordBuilder& envelope(const char* key, const Json& value)
    {
        // Setting a key again replaces its earlier value.
        f.unknownEnvelopeFields[key] = value;
        return *this;
    }
    TestRecordBuilder& payload(const QString& v) { f.encryptedPayload = v; return *this; }
    TestRecordBuilder& syncVersion(qint64 v) { f.syncVersion = v; return *this; }
    // Times in seconds since the epoch, UTC.
    TestRecordBuilder& created(qint64 secs) { f.createdAt = at(secs); return *this; }
    TestRecordBuilder& updated(qint64 secs) { f.updatedAt = at(secs); return *this; }
    // Stored as the plain integer given, not converted through at() as the created and updated
    // times are.
    TestRecordBuilder& vaultUpdatedAt(qint64 v) { f.vaultUpdatedAt = v; return *this; }

    TotpRecord build() const { return TotpRecord(f); }
    // Lets a chain stand where a TotpRecord is expected, such as an element of a
    // QList<TotpRecord>, without calling build().
    operator TotpRecord() const { return build(); }

    // at(86400) is 1970-01-02T00:00:00Z, whatever the time zone of the machine.
    static QDateTime at(qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC); }

    // Public, so a test can also reach fields that have no setter.
    TotpRecordFields f;
};

// The names of records, sorted: what a test compares when the order does not matter.
inline QStringList sortedNamesOf(const QList<TotpRecord>& records)
{
    QStringList names;
    for (const TotpRecord& record : records)
        names.append(record.name());
    // Duplicates stay, so the list is as long as the input. The order is case-sensitive: "Bob"
    // comes before "alice".
    names.sort();
    return names;
}
