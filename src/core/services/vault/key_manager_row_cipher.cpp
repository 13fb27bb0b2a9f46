/*
 * Connects the VaultRowCipher interface to the two key services: the device key comes from one,
 * the master key and the encryption of rows from the other. Calls are forwarded unchanged and no
 * key is kept here.
 */
#include "core/services/vault/key_manager_row_cipher.h"

#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"

// Only references are stored, so both services must outlive this object.
KeyManagerRowCipher::KeyManagerRowCipher(VaultKeyManager& keyManager, LocalDeviceKeyService& deviceKeys)
    : _keyManager(keyManager)
    , _deviceKeys(deviceKeys)
{
}

QCoro::Task<SecretBytes> KeyManagerRowCipher::deviceKey()
{
    return _deviceKeys.getOrCreateKey();
}

std::shared_ptr<SecretBytes> KeyManagerRowCipher::masterKey() const
{
    return _keyManager.masterKey();
}

// Does not fetch the device key itself; the caller awaits deviceKey() first and passes the result
// in.
std::optional<EncryptedVaultRow> KeyManagerRowCipher::encryptLocalRow(const TotpRecord& record, const SecretBytes& deviceKey,
                                                                      bool useMasterKey, const VaultLocalRowOptions& options)
{
    return _keyManager.encryptLocalRow(record, deviceKey, useMasterKey, options);
}

std::optional<TotpRecord> KeyManagerRowCipher::encryptRecord(const TotpRecord& record)
{
    return _keyManager.encryptRecord(record);
}
