#include "test_vault_row_cipher.h"

#include "core/services/vault_crypto_service.h"

TestVaultRowCipher::TestVaultRowCipher() : _device(keyOf('d')) {}

SecretBytes TestVaultRowCipher::keyOf(char fill)
{
    return SecretBytes::fromByteArray(QByteArray(32, fill));
}

QString TestVaultRowCipher::seal(const TotpRecord& record, const SecretBytes& key)
{
    const std::string text = record.toJson().dump();
    return VaultCryptoService::instance().encryptBytes(QByteArrayView(text.data(), qsizetype(text.size())), key);
}

QCoro::Task<SecretBytes> TestVaultRowCipher::deviceKey()
{
    co_return _device.clone();
}

QCoro::Task<bool> TestVaultRowCipher::restoreMasterKeyFromDevice()
{
    ++restoreCalls;
    if (!deviceBoundMasterKey)
        co_return false;
    _master = std::make_shared<SecretBytes>(deviceBoundMasterKey->clone());
    co_return true;
}

std::optional<EncryptedVaultRow> TestVaultRowCipher::encryptLocalRow(const TotpRecord& record,
                                                                     const SecretBytes& deviceKey, bool useMasterKey,
                                                                     const VaultLocalRowOptions& options)
{
    const SecretBytes* key = useMasterKey ? _master.get() : &deviceKey;
    if (!key || key->size() != 32)
        return std::nullopt;
    EncryptedVaultRow row;
    row.id = record.id();
    row.syncVersion = options.syncVersion.value_or(record.syncVersion());
    row.baseSyncVersion = options.baseSyncVersion.value_or(record.syncVersion());
    row.createdAt = record.createdAt();
    row.updatedAt = record.updatedAt();
    row.encryptionMode = useMasterKey ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device;
    row.encryptedPayload = seal(record, *key);
    row.dirty = options.dirty;
    row.pendingOp = options.pendingOp;
    return row;
}

std::pair<bool, TotpRecord> TestVaultRowCipher::decryptLocalRow(const EncryptedVaultRow& row,
                                                               const SecretBytes& deviceKey)
{
    TotpRecordFields placeholder;
    placeholder.id = row.id;
    placeholder.encryptedPayload = row.encryptedPayload;
    placeholder.syncVersion = row.syncVersion;
    placeholder.createdAt = row.createdAt;
    placeholder.updatedAt = row.updatedAt;
    const SecretBytes* key = row.encryptionMode == VaultRowEncryptionMode::master ? _master.get() : &deviceKey;
    if (!key || key->size() != 32)
        return {false, TotpRecord(placeholder)};
    try {
        const SecretBytes plain = VaultCryptoService::instance().decryptBytes(row.encryptedPayload, *key);
        const Json json = JsonReader::parse(
            std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
        TotpRecordChanges changes;
        changes.id = row.id;
        changes.syncVersion = row.syncVersion;
        changes.createdAt = row.createdAt;
        changes.updatedAt = row.updatedAt;
        changes.clearEncryptedPayload = true;
        return {true, TotpRecord::fromJson(json).copyWith(changes)};
    } catch (const std::exception&) {
        return {false, TotpRecord(placeholder)};
    }
}

std::optional<TotpRecord> TestVaultRowCipher::encryptRecord(const TotpRecord& record)
{
    if (!masterKey())
        return std::nullopt;
    TotpRecordFields fields;
    fields.id = record.id();
    fields.digits = record.digits();
    fields.period = record.period();
    fields.algorithm = record.algorithm();
    fields.clientVersion = record.clientVersion();
    fields.syncVersion = record.syncVersion();
    fields.createdAt = record.createdAt();
    fields.updatedAt = record.updatedAt();
    fields.encryptedPayload = seal(record, *masterKey());
    return TotpRecord(std::move(fields));
}
