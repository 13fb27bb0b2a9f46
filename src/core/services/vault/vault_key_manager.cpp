/*
 * Brings the vault master key into memory, from a password or from a copy stored on the device,
 * and lends it to the code that seals and opens records. Both routes end in setMasterKey, which
 * wipes the previous key first. A password unlock also caches the derivation parameters and tries
 * to store a device copy, which a later biometric or silent unlock starts from. Exceptions during
 * an unlock are logged and reported as false.
 */
#include "core/services/vault/vault_key_manager.h"

#include "config/app_config.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/crypto_primitives.h"

#include <QDebug>

namespace {
// These names address values already stored on devices, so renaming one orphans its value. This
// entry can hold either of two formats, told apart in openDeviceCopy.
const QString encMasterKey = QStringLiteral("qd_totp_vkey_enc_master_key");
const QString cachedSalt = QStringLiteral("qd_totp_vkey_cached_vault_salt");
const QString cachedAuthHash = QStringLiteral("qd_totp_vkey_cached_vault_auth_hash");
const QString cachedRecoverySalt = QStringLiteral("qd_totp_vkey_cached_recovery_salt");
const QString cachedRecoveryEncKey = QStringLiteral("qd_totp_vkey_cached_recovery_enc_key");
const QString cachedIterations = QStringLiteral("qd_totp_vkey_cached_vault_kdf_iterations");

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

VaultKeyManager& VaultKeyManager::instance()
{
    static VaultKeyManager manager(AppStorage::instance(), SecurityService::instance(), RescueBackupService::instance(),
                                   DeviceSecretWrapper::instance());
    return manager;
}

// Only references are kept, so the four services must outlive the manager.
VaultKeyManager::VaultKeyManager(AppStorage& storage, SecurityService& security, RescueBackupService& rescue,
                                 DeviceSecretWrapper& wrapper)
    : _storage(storage), _security(security), _rescue(rescue), _wrapper(wrapper)
{
}

// A fresh buffer is allocated instead of refilling the old one: whoever still holds the earlier
// pointer sees an empty key, not the new one. The length is not checked here; isUnlocked() stays
// false for anything but 32 bytes.
void VaultKeyManager::setMasterKey(SecretBytes key)
{
    lock();
    _masterKey = std::make_shared<SecretBytes>(std::move(key));
}

void VaultKeyManager::lockByUser()
{
    // lock() resets the flag, so it must run before the flag is set; in the other order the user's
    // lock would be lost.
    lock();
    _lockedByUser = true;
}

void VaultKeyManager::lock()
{
    // Wiping comes before the reset, which drops just this reference: a task still holding the
    // pointer would otherwise keep readable key bytes.
    if (_masterKey)
        _masterKey->clear(); // zero-fills the buffer every holder shares
    _masterKey.reset();
    // Every other lock goes with the device's copy of the key (a sign-out, a stale key), or
    // comes right before a new key: nothing is left for a lock the user asked for to hold.
    _lockedByUser = false;
}

// The key is derived anew from the label and the device identifier each time, so an older copy
// opens only while that identifier stays the same.
QCoro::Task<SecretBytes> VaultKeyManager::deviceProtectionKey()
{
    const QString deviceId = co_await _rescue.getDeviceUniqueId();
    co_return _rescue.deriveKey(AppConfig::deviceProtectionKeyLabel() + deviceId);
}

// Strings and key are taken by value because the coroutine can suspend and outlive the caller's
// arguments. A result of false means either a wrong password or a logged exception; the caller
// cannot tell which.
QCoro::Task<bool> VaultKeyManager::unlockWithPassword(QString expectedAuthHash, qint64 iterations, QString password,
                                                      QString vaultSaltBase64, SecretBytes derivedKey)
{
    try {
        const QByteArray salt = CryptoPrimitives::base64Decode(vaultSaltBase64.trimmed().toLatin1());
        // The same clamped count is used for the derivation and for the cache below, so a later
        // derivation from the cache repeats this one.
        const int rounds = VaultCryptoService::clampIterations(iterations);
        // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
        SecretBytes key = std::move(derivedKey);
        if (key.isEmpty())
            key = co_await VaultCryptoService::instance().deriveMasterKeyAsync(password, salt, rounds);
        const QString hash = VaultCryptoService::instance().deriveAuthHash(key, salt);
        // Nothing is adopted or stored before this comparison, so a wrong password leaves the held
        // key and the cached parameters as they were.
        if (!CryptoPrimitives::constantTimeEquals(hash.toLatin1(), expectedAuthHash.toLatin1()))
            co_return false;
        // The move below gives the key away, and a lock() during the next await would wipe the
        // shared buffer. The separate copy keeps the bytes for the device wrap.
        SecretBytes copy = key.clone();
        setMasterKey(std::move(key));
        co_await cacheVaultParams(expectedAuthHash, rounds, vaultSaltBase64);
        co_await persistMasterKeyForBiometrics(copy);
        co_return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("密码解锁失败: ") + errorText(e);
    }
    co_return false;
}

QCoro::Task<bool> VaultKeyManager::unlockWithBiometrics()
{
    return adoptDeviceCopy(true, QStringLiteral("生物识别恢复 Master Key 失败: "));
}

QCoro::Task<bool> VaultKeyManager::restoreMasterKeyFromDevice()
{
    return adoptDeviceCopy(false, QStringLiteral("设备硬件恢复 Master Key 失败: "));
}

// Shared by the biometric and the silent unlock, which differ in the prompt and the log text.
// Success clears the user's lock through setMasterKey, so an automatic caller must consult
// isLockedByUser() before coming here.
QCoro::Task<bool> VaultKeyManager::adoptDeviceCopy(bool askUser, QString failureLog)
{
    try {
        const QString stored = _storage.getStringSync(encMasterKey).value_or(QString()).trimmed();
        // Tested before the prompt, so the user is not asked to verify when there is no copy to
        // open.
        if (stored.isEmpty())
            co_return false;
        if (askUser) {
            const bool authenticated = co_await _security.authenticate();
            if (!authenticated)
                co_return false;
        }
        std::optional<SecretBytes> key = co_await openDeviceCopy(stored);
        if (!key || key->size() != 32)
            co_return false;
        setMasterKey(std::move(*key));
        co_return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << failureLog + errorText(e);
    }
    co_return false;
}

// The string is held by reference across suspensions; this works because adoptDeviceCopy keeps its
// local alive while it awaits the result.
QCoro::Task<std::optional<SecretBytes>> VaultKeyManager::openDeviceCopy(const QString& stored)
{
    if (DeviceSecretWrapper::isNativeWrapped(stored)) {
        std::optional<SecretBytes> key = co_await _wrapper.unwrapSecret(stored);
        if (key && key->size() == 32)
            co_return key;
        co_return std::nullopt;
    }
    // A copy sealed by an earlier version under a key derived from the device identifier,
    // which anyone holding the files can compute. It opens this once; then it is replaced by
    // a host-wrapped copy or, when the host cannot wrap, removed.
    const SecretBytes protectionKey = co_await deviceProtectionKey();
    SecretBytes key = VaultCryptoService::instance().decryptBytes(stored, protectionKey);
    // This check precedes the rewrite, so a result of the wrong length cannot replace the stored
    // copy.
    if (key.size() != 32)
        co_return std::nullopt;
    // The key is already open at this point, so trouble with replacing the copy must not cost the
    // user the unlock.
    try {
        co_await persistMasterKeyForBiometrics(key);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("静默升级设备封装密钥失败（已忽略）: ") + errorText(e);
    }
    co_return std::optional<SecretBytes>(std::move(key));
}

// Returning normally does not prove that a copy exists: the host may be unable to wrap, or an
// exception may have been logged. If wrapSecret throws, the removal is skipped too and the earlier
// value stays.
QCoro::Task<void> VaultKeyManager::persistMasterKeyForBiometrics(const SecretBytes& key)
{
    try {
        const std::optional<QString> wrapped = co_await _wrapper.wrapSecret(key);
        if (wrapped && !wrapped->isEmpty()) {
            _storage.setStringSync(encMasterKey, *wrapped);
            co_return;
        }
        // The host cannot wrap: a copy under a key derived from the device identifier would
        // protect nothing, so there is none and the password is asked instead.
        _storage.removeSync(encMasterKey);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("保存生物识别硬件凭据失败: ") + errorText(e);
    }
}

QCoro::Task<void> VaultKeyManager::clearPersistedBiometricKey()
{
    co_await _storage.remove(encMasterKey);
}

QCoro::Task<void> VaultKeyManager::cacheVaultParams(QString vaultAuthHash, qint64 iterations, QString vaultSaltBase64,
                                                    std::optional<QString> recoverySalt,
                                                    std::optional<QString> recoveryEncryptedKey)
{
    _storage.setStringSync(cachedSalt, vaultSaltBase64);
    _storage.setStringSync(cachedAuthHash, vaultAuthHash);
    // An unset recovery value leaves the cached one in place. unlockWithPassword relies on this:
    // it passes neither, and so refreshes the rest without losing them.
    if (recoverySalt)
        _storage.setStringSync(cachedRecoverySalt, *recoverySalt);
    if (recoveryEncryptedKey)
        _storage.setStringSync(cachedRecoveryEncKey, *recoveryEncryptedKey);
    _storage.setStringSync(cachedIterations, QString::number(VaultCryptoService::clampIterations(iterations)));
    co_return;
}

QCoro::Task<CachedVaultParams> VaultKeyManager::getCachedVaultParams() const
{
    CachedVaultParams params;
    params.vaultSalt = _storage.getStringSync(cachedSalt);
    params.vaultAuthHash = _storage.getStringSync(cachedAuthHash);
    params.recoverySalt = _storage.getStringSync(cachedRecoverySalt);
    params.recoveryEncryptedKey = _storage.getStringSync(cachedRecoveryEncKey);
    params.vaultKdfIterations = _storage.getStringSync(cachedIterations);
    co_return params;
}

QCoro::Task<int> VaultKeyManager::getCachedVaultKdfIterations() const
{
    bool ok = false;
    // A missing entry becomes an empty string, which fails to parse like any other non-number and
    // yields the default. A parsed number is clamped again, since stored text may be out of range.
    const qint64 value = _storage.getStringSync(cachedIterations).value_or(QString()).trimmed().toLongLong(&ok);
    co_return ok ? VaultCryptoService::clampIterations(value) : VaultCryptoService::defaultKdfIterations;
}

// The device copy of the master key is not in this list; clearPersistedBiometricKey() removes it.
QCoro::Task<void> VaultKeyManager::clearCachedVaultParams()
{
    for (const QString& key : {cachedSalt, cachedAuthHash, cachedRecoverySalt, cachedRecoveryEncKey, cachedIterations})
        _storage.removeSync(key);
    co_return;
}

std::optional<EncryptedVaultRow> VaultKeyManager::encryptLocalRow(const TotpRecord& record, const SecretBytes& deviceKey,
                                                                  bool useMasterKey, const LocalRowOptions& options) const
{
    // While locked this passes null and the result is none. There is no fallback to the device
    // key, which would seal the row under the wrong mode.
    if (useMasterKey)
        return VaultRowCipher::sealRow(record, _masterKey.get(), VaultRowEncryptionMode::master, options);
    return VaultRowCipher::sealRow(record, &deviceKey, VaultRowEncryptionMode::device, options);
}

std::optional<TotpRecord> VaultKeyManager::encryptRecord(const TotpRecord& record) const
{
    return VaultRowCipher::sealForUpload(record, _masterKey.get());
}

std::pair<int, QList<TotpRecord>> VaultKeyManager::decryptRecordsWithStatus(const QList<TotpRecord>& records) const
{
    // Zero failures here does not mean the records were opened; a caller that needs to know must
    // ask isUnlocked().
    if (!isUnlocked())
        return {0, records};
    int failures = 0;
    QList<TotpRecord> out;
    out.reserve(records.size());
    for (const TotpRecord& record : records) {
        // A record without a payload has nothing to decrypt and is not a failure. For one such
        // record, one that opens and one that fails, the result is a count of 1 and three records
        // in their input order.
        if (TotpRecord::isBlank(record.encryptedPayload())) {
            out.append(record);
            continue;
        }
        auto [ok, decrypted] = VaultCryptoService::instance().decryptRecordWithStatus(record, *_masterKey);
        if (!ok)
            ++failures;
        out.append(ok ? decrypted : record);
    }
    return {failures, out};
}

QList<TotpRecord> VaultKeyManager::decryptRecords(const QList<TotpRecord>& records) const
{
    return decryptRecordsWithStatus(records).second;
}
