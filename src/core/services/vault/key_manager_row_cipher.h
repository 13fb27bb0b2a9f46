#pragma once

#include "core/services/vault/vault_row_cipher.h"

class LocalDeviceKeyService;
class VaultKeyManager;

// The sync's keys in production: the master key of the vault key manager and the device row
// key of the local device key service.
class KeyManagerRowCipher : public VaultRowCipher
{
public:
    KeyManagerRowCipher(VaultKeyManager& keyManager, LocalDeviceKeyService& deviceKeys);

    QCoro::Task<SecretBytes> deviceKey() override;
    std::shared_ptr<SecretBytes> masterKey() const override;
    std::optional<EncryptedVaultRow> encryptLocalRow(const TotpRecord& record, const SecretBytes& deviceKey,
                                                     bool useMasterKey, const VaultLocalRowOptions& options) override;
    std::optional<TotpRecord> encryptRecord(const TotpRecord& record) override;

private:
    VaultKeyManager& _keyManager;
    LocalDeviceKeyService& _deviceKeys;
};
