#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class AppStorage;
class DeviceSecretWrapper;
class RescueBackupService;
class SecurityService;

// The vault's cached key-derivation parameters, each as stored (text) or none.
struct CachedVaultParams
{
    std::optional<QString> vaultSalt;
    std::optional<QString> vaultAuthHash;
    std::optional<QString> recoverySalt;
    std::optional<QString> recoveryEncryptedKey;
    std::optional<QString> vaultKdfIterations;
};

using LocalRowOptions = VaultLocalRowOptions;

// The one holder of the vault master key in memory. Unlocks with the password, the user's
// verification or silently from the device-bound copy; seals and opens rows and records
// with the right key; lock() zero-fills the key buffer that every holder shares.
class VaultKeyManager
{
public:
    static VaultKeyManager& instance();
    VaultKeyManager(AppStorage& storage, SecurityService& security, RescueBackupService& rescue, DeviceSecretWrapper& wrapper);

    // The master key, or null while locked or not encrypted. Every holder shares this one
    // buffer: lock() wipes it, after which it is empty.
    std::shared_ptr<SecretBytes> masterKey() const { return _masterKey; }
    bool isUnlocked() const { return _masterKey && _masterKey->size() == 32; }
    // Set after the session created or reset the vault (wipes a previous key).
    void setMasterKey(SecretBytes key);

    // `derivedKey` (when not empty) saves a second derivation in flows that derived already.
    QCoro::Task<bool> unlockWithPassword(QString expectedAuthHash, qint64 iterations, QString password,
                                         QString vaultSaltBase64, SecretBytes derivedKey = {});
    QCoro::Task<bool> unlockWithBiometrics();
    QCoro::Task<bool> restoreMasterKeyFromDevice();
    QCoro::Task<void> persistMasterKeyForBiometrics(const SecretBytes& key);
    QCoro::Task<void> clearPersistedBiometricKey();

    QCoro::Task<void> cacheVaultParams(QString vaultAuthHash, qint64 iterations, QString vaultSaltBase64,
                                       std::optional<QString> recoverySalt = std::nullopt,
                                       std::optional<QString> recoveryEncryptedKey = std::nullopt);
    QCoro::Task<CachedVaultParams> getCachedVaultParams() const;
    QCoro::Task<int> getCachedVaultKdfIterations() const;
    QCoro::Task<void> clearCachedVaultParams();

    void lock();
    // A lock the user asked for: it holds until the user unlocks (any new key clears it) or the
    // app starts again; nothing automatic (a sync) may take the device-bound copy meanwhile.
    void lockByUser();
    bool isLockedByUser() const { return _lockedByUser; }

    // None when the needed key is missing (nothing to write).
    std::optional<EncryptedVaultRow> encryptLocalRow(const TotpRecord& record, const SecretBytes& deviceKey, bool useMasterKey,
                                                     const LocalRowOptions& options = {}) const;
    // The server upload form of an encrypted vault. None while locked: the plaintext form is
    // never produced for an encrypted vault, and the caller keeps the row dirty.
    std::optional<TotpRecord> encryptRecord(const TotpRecord& record) const;
    // (failures, records): failed records come back as they were; without a key, (0, input).
    std::pair<int, QList<TotpRecord>> decryptRecordsWithStatus(const QList<TotpRecord>& records) const;
    QList<TotpRecord> decryptRecords(const QList<TotpRecord>& records) const;

private:
    // Holds the key of the device-bound copy; askUser puts the user's verification first.
    QCoro::Task<bool> adoptDeviceCopy(bool askUser, QString failureLog);
    QCoro::Task<std::optional<SecretBytes>> openDeviceCopy(const QString& stored);
    QCoro::Task<SecretBytes> deviceProtectionKey();

    AppStorage& _storage;
    SecurityService& _security;
    RescueBackupService& _rescue;
    DeviceSecretWrapper& _wrapper;
    std::shared_ptr<SecretBytes> _masterKey;
    bool _lockedByUser = false;
};
