#pragma once

#include "core/services/vault/vault_row_cipher.h"

#include <optional>

// Seals records for tests with the real record envelope and row form, as production does. A
// master key can be set and dropped; the device key is fixed per instance.
class TestVaultRowCipher : public VaultRowCipher
{
public:
    TestVaultRowCipher();

    void setMasterKey(std::optional<SecretBytes> key)
    {
        _master = key ? std::make_shared<SecretBytes>(std::move(*key)) : nullptr;
    }
    static SecretBytes keyOf(char fill);
    // Seals a record's content under a key, as a server-held payload.
    static QString seal(const TotpRecord& record, const SecretBytes& key);

    QCoro::Task<SecretBytes> deviceKey() override;
    std::shared_ptr<SecretBytes> masterKey() const override { return _master; }
    std::optional<EncryptedVaultRow> encryptLocalRow(const TotpRecord& record, const SecretBytes& deviceKey,
                                                     bool useMasterKey, const VaultLocalRowOptions& options) override;
    std::optional<TotpRecord> encryptRecord(const TotpRecord& record) override;

private:
    SecretBytes _device;
    std::shared_ptr<SecretBytes> _master;
};
