/*
 * Implements the row cipher over keys the test controls, leaving the sealing itself to sealRow(),
 * sealForUpload() and VaultCryptoService.
 */
#include "test_vault_row_cipher.h"

#include "core/services/vault/vault_crypto_service.h"

TestVaultRowCipher::TestVaultRowCipher() : _device(keyOf('d')) {}

SecretBytes TestVaultRowCipher::keyOf(char fill)
{
    // 32 copies of one character, so the same fill gives the same key in any run and different
    // fills give different keys.
    return SecretBytes::fromByteArray(QByteArray(32, fill));
}

QString TestVaultRowCipher::seal(const TotpRecord& record, const SecretBytes& key)
{
    return VaultCryptoService::instance().encryptRecord(record, key);
}

QCoro::Task<SecretBytes> TestVaultRowCipher::deviceKey()
{
    // A clone, so the instance keeps its own key for later calls.
    co_return _device.clone();
}

// The same envelope and row form as production; only the keys are the test's.
std::optional<EncryptedVaultRow> TestVaultRowCipher::encryptLocalRow(const TotpRecord& record,
                                                                     const SecretBytes& deviceKey, bool useMasterKey,
                                                                     const VaultLocalRowOptions& options)
{
    // After the master key is dropped, sealRow() gets a null key here. The device branch uses the
    // caller's key, not _device.
    if (useMasterKey)
        return sealRow(record, _master.get(), VaultRowEncryptionMode::master, options);
    return sealRow(record, &deviceKey, VaultRowEncryptionMode::device, options);
}

std::optional<TotpRecord> TestVaultRowCipher::encryptRecord(const TotpRecord& record)
{
    return sealForUpload(record, _master.get());
}
