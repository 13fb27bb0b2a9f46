/*
 * Turns records into sealed rows or upload records, and opens sealed rows again, under keys the
 * caller supplies. Sealing encrypts the content through VaultCryptoService and leaves the id,
 * versions and times readable beside it; opening merges the two again. A key that is missing or
 * not 32 bytes long gives none when sealing and a placeholder when opening.
 */
#include "core/services/vault/vault_row_cipher.h"

#include "core/services/vault/vault_crypto_service.h"

namespace {

// Both tests are needed: after a lock, a holder's pointer is still non-null but its buffer is
// empty.
bool usable(const SecretBytes* key)
{
    return key && key->size() == 32;
}

} // namespace

EncryptedVaultRow VaultRowCipher::wrapSealedPayload(const TotpRecord& record, QString payload,
                                                    VaultRowEncryptionMode mode, const VaultLocalRowOptions& options)
{
    EncryptedVaultRow row;
    row.id = record.id();
    // Only an unset option falls back, so an explicit 0 is kept. A record at version 7 with just
    // baseSyncVersion set to 5 gives syncVersion 7 and baseSyncVersion 5.
    row.syncVersion = options.syncVersion.value_or(record.syncVersion());
    row.baseSyncVersion = options.baseSyncVersion.value_or(record.syncVersion());
    row.createdAt = record.createdAt();
    row.updatedAt = record.updatedAt();
    row.encryptionMode = mode;
    row.encryptedPayload = std::move(payload);
    row.dirty = options.dirty;
    row.pendingOp = options.pendingOp;
    row.owner = options.owner;
    return row;
}

std::optional<EncryptedVaultRow> VaultRowCipher::sealRow(const TotpRecord& record, const SecretBytes* key,
                                                         VaultRowEncryptionMode mode, const VaultLocalRowOptions& options)
{
    if (!usable(key))
        return std::nullopt;
    return wrapSealedPayload(record, VaultCryptoService::instance().encryptRecord(record, *key), mode, options);
}

std::pair<bool, TotpRecord> VaultRowCipher::openRow(const EncryptedVaultRow& row, const SecretBytes* key)
{
    if (!usable(key))
        return {false, row.placeholderRecord()};
    // The record is made once: the row's id, versions and times, the envelope's fields, and
    // no payload.
    TotpRecordFields fields;
    fields.id = row.id;
    fields.syncVersion = row.syncVersion;
    fields.createdAt = row.createdAt;
    fields.updatedAt = row.updatedAt;
    // A blank payload counts as opened and yields a record with just the row's own values. If the
    // envelope fails to open, the partly filled fields are discarded and the placeholder is built
    // from the row.
    if (!TotpRecord::isBlank(row.encryptedPayload)
        && !VaultCryptoService::instance().openRecordEnvelope(row.encryptedPayload, *key, fields))
        return {false, row.placeholderRecord()};
    return {true, TotpRecord(std::move(fields))};
}

std::pair<bool, TotpRecord> VaultRowCipher::openLocalRow(const EncryptedVaultRow& row, const SecretBytes& deviceKey,
                                                         const SecretBytes* masterKey)
{
    // The row's stored mode alone picks the key. A master row without a master key comes back
    // unopened; the device key is not tried.
    return openRow(row, row.encryptionMode == VaultRowEncryptionMode::master ? masterKey : &deviceKey);
}

std::optional<TotpRecord> VaultRowCipher::sealForUpload(const TotpRecord& record, const SecretBytes* key)
{
    if (!usable(key))
        return std::nullopt;
    TotpRecordFields fields = record.fields();
    // Encryption reads the untouched record, while the clearing below affects only the copy. A
    // content field added later must be cleared here as well, or it would be uploaded in plain
    // text beside the envelope.
    fields.encryptedPayload = VaultCryptoService::instance().encryptRecord(record, *key);
    fields.name.clear();
    fields.issuer.reset();
    fields.secret.reset();
    fields.password.reset();
    fields.notes.reset();
    fields.websiteUrl.reset();
    fields.folder.reset();
    fields.iconKey.reset();
    fields.isArchived = false;
    fields.isFavorite = false;
    fields.customFields.clear();
    fields.passkeys.clear();
    fields.unknownEnvelopeFields = Json::object();
    return TotpRecord(std::move(fields));
}
