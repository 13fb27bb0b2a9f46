#pragma once

#include "core/models/passkey_credential.h"
#include "core/models/totp_algorithm.h"
#include "core/models/vault_custom_field.h"
#include "core/utils/json_reader.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// Every field of a record with the defaults a new record gets. Build a record with
// TotpRecord(TotpRecordFields{.name = ..., ...}).
struct TotpRecordFields
{
    // 0: never saved; 0 < id < 10^12: the server's id; larger: a temporary id (creation
    // time in microseconds) until the server has stored the record.
    qint64 id = 0;
    QString name;
    std::optional<QString> issuer;
    std::optional<QString> secret;
    int digits = 6;
    int period = 30;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    std::optional<QString> iconKey;
    bool isArchived = false;
    bool isFavorite = false;
    std::optional<QString> password;
    std::optional<QString> clientVersion;
    std::optional<QString> websiteUrl;
    std::optional<QString> notes;
    std::optional<QString> folder;
    QList<VaultCustomField> customFields;
    QList<PasskeyCredential> passkeys;
    // Envelope keys this version does not know, kept so they survive re-encryption. Only
    // the envelope code reads and writes it; no JSON form of the record carries it.
    Json unknownEnvelopeFields = Json::object();
    std::optional<QString> encryptedPayload;
    qint64 syncVersion = 0;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<qint64> vaultUpdatedAt;
};

// The changes of one copyWith call: a field left empty keeps its value. A clear flag sets
// its field to none and wins over a value given for the same field.
struct TotpRecordChanges
{
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> issuer;
    std::optional<QString> secret;
    std::optional<int> digits;
    std::optional<int> period;
    std::optional<TotpAlgorithm> algorithm;
    std::optional<QString> iconKey;
    std::optional<bool> isArchived;
    std::optional<bool> isFavorite;
    std::optional<QString> password;
    std::optional<QString> clientVersion;
    std::optional<QString> websiteUrl;
    std::optional<QString> notes;
    std::optional<QString> folder;
    std::optional<QList<VaultCustomField>> customFields;
    std::optional<QList<PasskeyCredential>> passkeys;
    std::optional<Json> unknownEnvelopeFields;
    std::optional<QString> encryptedPayload;
    std::optional<qint64> syncVersion;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<qint64> vaultUpdatedAt;

    bool clearIssuer = false;
    bool clearSecret = false;
    bool clearIconKey = false;
    bool clearPassword = false;
    bool clearWebsiteUrl = false;
    bool clearNotes = false;
    bool clearFolder = false;
    bool clearEncryptedPayload = false;
};

// One vault entry. An immutable value that any number of holders share; a changed record
// is a new value made with copyWith. No value equality: holders tell records apart by id.
class TotpRecord
{
public:
    TotpRecord();
    explicit TotpRecord(TotpRecordFields fields);

    const TotpRecordFields& fields() const { return *_d; }

    qint64 id() const { return _d->id; }
    const QString& name() const { return _d->name; }
    const std::optional<QString>& issuer() const { return _d->issuer; }
    const std::optional<QString>& secret() const { return _d->secret; }
    int digits() const { return _d->digits; }
    int period() const { return _d->period; }
    TotpAlgorithm algorithm() const { return _d->algorithm; }
    const std::optional<QString>& iconKey() const { return _d->iconKey; }
    bool isArchived() const { return _d->isArchived; }
    bool isFavorite() const { return _d->isFavorite; }
    const std::optional<QString>& password() const { return _d->password; }
    const std::optional<QString>& clientVersion() const { return _d->clientVersion; }
    const std::optional<QString>& websiteUrl() const { return _d->websiteUrl; }
    const std::optional<QString>& notes() const { return _d->notes; }
    const std::optional<QString>& folder() const { return _d->folder; }
    const QList<VaultCustomField>& customFields() const { return _d->customFields; }
    const QList<PasskeyCredential>& passkeys() const { return _d->passkeys; }
    const Json& unknownEnvelopeFields() const { return _d->unknownEnvelopeFields; }
    const std::optional<QString>& encryptedPayload() const { return _d->encryptedPayload; }
    qint64 syncVersion() const { return _d->syncVersion; }
    const std::optional<QDateTime>& createdAt() const { return _d->createdAt; }
    const std::optional<QDateTime>& updatedAt() const { return _d->updatedAt; }
    // The time that decides which of two versions is newer: updatedAt, else createdAt.
    const std::optional<QDateTime>& changedAt() const { return _d->updatedAt ? _d->updatedAt : _d->createdAt; }
    const std::optional<qint64>& vaultUpdatedAt() const { return _d->vaultUpdatedAt; }

    QString displayTitle() const;
    QString displaySubtitle() const;
    // The trimmed issuer when non-empty, else the name as stored.
    QString issuerOrName() const;

    bool hasTotp() const;
    bool hasPassword() const;
    bool hasWebsiteUrl() const;
    bool hasFolder() const;
    bool hasNotes() const;
    bool hasPasskeys() const { return !_d->passkeys.isEmpty(); }
    bool hasCustomFields() const { return !_d->customFields.isEmpty(); }
    // False for an entry that holds nothing worth keeping.
    bool isValid() const;

    // The "otpauth://totp/..." link of the entry (shown as a QR code); the empty text when
    // it has no TOTP secret.
    QString otpauthUrl() const;

    TotpRecord copyWith(const TotpRecordChanges& changes) const;

    // Local, backup and rescue-copy form.
    Json toJson() const;
    // Body of the server's create, batch-create and update requests.
    Json toCreatePayload() const;
    // Lenient reader of every stored and server form; a value of the wrong JSON kind
    // throws FormatException.
    static TotpRecord fromJson(const Json& object);

    // none or empty after trimming.
    static bool isBlank(const std::optional<QString>& text);

private:
    std::shared_ptr<const TotpRecordFields> _d;
};
