#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <utility>

// Bookkeeping of a row being sealed; unset versions take the record's own sync version.
struct VaultLocalRowOptions
{
    std::optional<qint64> syncVersion;
    std::optional<qint64> baseSyncVersion;
    bool dirty = false;
    std::optional<VaultPendingOp> pendingOp;
    // Whose the row is; none leaves it to the store (an existing row's owner, else the signed-in
    // account's, else the device's).
    std::optional<qint64> owner;
};

// The keys the sync seals and opens with: the vault master key (held only while an
// end-to-end encrypted vault is unlocked) and the per-installation device row key.
class VaultRowCipher
{
public:
    virtual ~VaultRowCipher() = default;

    // The 32-byte device row key, created on first use.
    virtual QCoro::Task<SecretBytes> deviceKey() = 0;
    // The 32-byte vault master key while it is held; null while the vault is locked or not
    // end-to-end encrypted. Holders share the buffer that locking wipes.
    virtual std::shared_ptr<SecretBytes> masterKey() const = 0;
    bool hasMasterKey() const
    {
        const std::shared_ptr<SecretBytes> key = masterKey();
        return key && key->size() == 32;
    }
    // Sealed with the master key when useMasterKey, else with the device key; none when that
    // key is not at hand.
    virtual std::optional<EncryptedVaultRow> encryptLocalRow(const TotpRecord& record, const SecretBytes& deviceKey,
                                                             bool useMasterKey, const VaultLocalRowOptions& options) = 0;
    // (true, the record with the row's versions and times and no payload), or (false, a
    // placeholder carrying the row's id and payload). A master row opens with masterKey().
    std::pair<bool, TotpRecord> decryptLocalRow(const EncryptedVaultRow& row, const SecretBytes& deviceKey) const
    {
        return openLocalRow(row, deviceKey, masterKey().get());
    }
    // The upload form of an encrypted vault: content cleared, envelope in encryptedPayload.
    // None without a master key: no plaintext form is ever produced for an encrypted vault.
    virtual std::optional<TotpRecord> encryptRecord(const TotpRecord& record) = 0;

    // The one way a sealed payload becomes a stored row: the record's id and times, the
    // options' bookkeeping (unset versions take the record's own), the payload as given.
    static EncryptedVaultRow wrapSealedPayload(const TotpRecord& record, QString payload, VaultRowEncryptionMode mode,
                                               const VaultLocalRowOptions& options);
    // The record envelope sealed under key and wrapped; none without a 32-byte key.
    static std::optional<EncryptedVaultRow> sealRow(const TotpRecord& record, const SecretBytes* key,
                                                    VaultRowEncryptionMode mode, const VaultLocalRowOptions& options);
    // Opens a row's record envelope under key (see decryptLocalRow).
    static std::pair<bool, TotpRecord> openRow(const EncryptedVaultRow& row, const SecretBytes* key);
    // Opens a stored row under the key its mode names (masterKey may be null).
    static std::pair<bool, TotpRecord> openLocalRow(const EncryptedVaultRow& row, const SecretBytes& deviceKey,
                                                    const SecretBytes* masterKey);
    // The server upload form under key (see encryptRecord); none without a 32-byte key.
    static std::optional<TotpRecord> sealForUpload(const TotpRecord& record, const SecretBytes* key);
};
