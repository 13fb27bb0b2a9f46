#pragma once

#include "core/api/api_client.h"
#include "core/models/totp_record.h"
#include "core/models/vault_security_info_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

// Body of "/api/vault/setup-encryption". Salts in Base64, hashes in hex, the recovery copy
// of the master key as an envelope text; the record list holds sealed items.
struct VaultEncryptionSetup
{
    QString vaultSalt;
    QString vaultAuthHash;
    QString recoverySalt;
    QString recoveryAuthHash;
    QString recoveryEncryptedKey;
    Json initialEncryptedRecords = Json::array();
};

// Body of "/api/vault/reset-with-recovery"; the record list holds sealed items.
struct VaultRecoveryReset
{
    QString recoveryAuthHash;
    QString newVaultSalt;
    QString newVaultAuthHash;
    QString newRecoverySalt;
    QString newRecoveryAuthHash;
    QString newRecoveryEncryptedKey;
    Json reEncryptedRecords = Json::array();
};

// The server's vault endpoints under "/api/vault/": switching end-to-end encryption on and
// off, checking the vault password and resetting it with the recovery key.
class VaultRepository
{
public:
    // The key-derivation iteration count every request sends.
    static constexpr int kdfIterations = 60000;

    explicit VaultRepository(std::shared_ptr<ApiClient> client);

    QCoro::Task<VaultSecurityInfoModel> getVaultSecurityInfo();
    // The three switches answer the new vault version (the local clock when the server
    // names none).
    QCoro::Task<qint64> setupVaultEncryption(VaultEncryptionSetup setup);
    // True only for a JSON true "valid".
    QCoro::Task<bool> verifyVaultPassword(QString vaultAuthHash);
    QCoro::Task<qint64> disableVaultEncryption(std::optional<QString> vaultAuthHash,
                                               std::optional<QString> recoveryAuthHash, Json decryptedRecords);
    QCoro::Task<qint64> resetWithRecovery(VaultRecoveryReset reset);

    // Items of the record lists. A sealed item: "id" (server ids only), "sort_order",
    // "is_favorite", "encrypted_payload". A plain item: the create payload, then "id"
    // (server ids only) and "sort_order".
    static Json sealedItem(const TotpRecord& record, int sortOrder, const QString& encryptedPayload);
    static Json plainItem(const TotpRecord& record, int sortOrder);

private:
    static qint64 vaultVersionOf(const Json& answer);

    std::shared_ptr<ApiClient> _client;
};
