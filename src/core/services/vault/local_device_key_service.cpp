/*
 * Supplies the 32-byte key that seals local rows, loading it from storage or creating it on first
 * use. getOrCreateKey() serves the cached key and lets one caller at a time run loadOrCreate(),
 * which opens the stored form or makes and stores a new key. The stored form is either wrapped by
 * the host or sealed under a key derived from the device id. In host-free mode only the sealed
 * form is used.
 */
#include "core/services/vault/local_device_key_service.h"

#include "config/app_config.h"
#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/crypto_primitives.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QPromise>

#include <memory>

namespace {
const QString keyName = QString::fromLatin1(LocalDeviceKeyService::storageKey);
}

LocalDeviceKeyService& LocalDeviceKeyService::instance()
{
    static LocalDeviceKeyService service(AppStorage::instance(), DeviceSecretWrapper::instance(), RescueBackupService::instance());
    return service;
}

LocalDeviceKeyService::LocalDeviceKeyService(AppStorage& storage, DeviceSecretWrapper& wrapper, RescueBackupService& rescue,
                                             bool hostFree)
    : _storage(storage), _wrapper(wrapper), _rescue(rescue), _hostFree(hostFree)
{
}

// Clears only the cached copy; the stored key stays, and a load already under way still fills the
// cache when it ends.
void LocalDeviceKeyService::resetCache()
{
    _cached.reset();
}

QCoro::Task<SecretBytes> LocalDeviceKeyService::getOrCreateKey()
{
    for (;;) {
        if (_cached && _cached->size() == 32)
            co_return _cached->clone();
        if (_inFlight) {
            // Another caller is loading or creating the key: wait for it, then use its result.
            QFuture<void> pending = *_inFlight;
            // Loops instead of returning because the load may have failed. If A loads while B
            // waits and A throws, B finds no cached key and tries the load itself.
            co_await pending;
            continue;
        }
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        _inFlight = promise->future();
        try {
            SecretBytes key = co_await loadOrCreate();
            _cached = key.clone();
            // Cleared before finish(), so that a woken waiter cannot find the old future and wait
            // on it again. The cache is filled earlier still, for the same waiter to read.
            _inFlight.reset();
            promise->finish();
            co_return key;
        } catch (...) {
            _inFlight.reset();
            promise->finish();
            throw;
        }
    }
}

QCoro::Task<SecretBytes> LocalDeviceKeyService::loadOrCreate()
{
    const QString stored = _storage.getStringSync(keyName).value_or(QString()).trimmed();
    if (!stored.isEmpty()) {
        // Null stands for any failure to open, a host error included, and leads to a new key
        // below.
        std::optional<SecretBytes> opened = co_await openStored(stored);
        if (opened)
            co_return std::move(*opened);
        // Rows sealed under the stored key can only be read with it: keep it aside for a
        // later recovery instead of overwriting it with the new key.
        const QString aside = keyName + QStringLiteral("_unopened_") + QString::number(QDateTime::currentMSecsSinceEpoch());
        _storage.setStringSync(aside, stored);
        qCritical().noquote() << QStringLiteral("本地设备行加密密钥无法解封，已另存于 ") + aside
                + QStringLiteral("，将生成新密钥；旧密钥加密的记录暂不可读");
    }
    SecretBytes key = CryptoPrimitives::randomSecret(32);
    // Stored before it is returned: if storing throws, no caller gets a key that would be gone
    // after a restart.
    co_await persistNew(key);
    co_return key;
}

QCoro::Task<SecretBytes> LocalDeviceKeyService::fallbackWrappingKey()
{
    QString deviceId = AppConfig::deviceIdFallback();
    if (!_hostFree)
        deviceId = co_await _rescue.getDeviceUniqueId();
    // Sealing and opening must use the same label and device id. If the id changes, the derived
    // key changes with it and the stored form no longer opens.
    co_return _rescue.deriveKey(AppConfig::localDeviceKeyLabel() + deviceId);
}

QCoro::Task<std::optional<SecretBytes>> LocalDeviceKeyService::openStored(const QString& stored)
{
    try {
        if (DeviceSecretWrapper::isNativeWrapped(stored)) {
            // A host-wrapped key cannot be opened without the host, so loadOrCreate() sets it
            // aside and creates another.
            if (_hostFree)
                co_return std::nullopt;
            std::optional<SecretBytes> key = co_await _wrapper.unwrapSecret(stored);
            if (key && key->size() == 32)
                co_return std::move(*key);
            co_return std::nullopt;
        }
        const SecretBytes wrappingKey = co_await fallbackWrappingKey();
        SecretBytes key = VaultCryptoService::instance().decryptBytes(stored, wrappingKey);
        if (key.size() != 32)
            co_return std::nullopt;
        if (!_hostFree) {
            // The host can wrap now: replace the sealed form by the host-wrapped one.
            try {
                const std::optional<QString> wrapped = co_await _wrapper.wrapSecret(key);
                // The sealed form is overwritten only once a wrapped one exists. A failed wrap
                // changes nothing, and the key already opened is still returned.
                if (wrapped && !wrapped->isEmpty())
                    _storage.setStringSync(keyName, *wrapped);
            } catch (const std::exception&) {
            }
        }
        co_return std::move(key);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("解封本地设备行加密密钥失败: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Prefers the host's wrapping and falls back to the sealed form when the host gives null or
// throws. Exceptions from the fallback reach the caller of getOrCreateKey().
QCoro::Task<void> LocalDeviceKeyService::persistNew(const SecretBytes& key)
{
    if (!_hostFree) {
        try {
            const std::optional<QString> wrapped = co_await _wrapper.wrapSecret(key);
            if (wrapped && !wrapped->isEmpty()) {
                _storage.setStringSync(keyName, *wrapped);
                co_return;
            }
        } catch (const std::exception&) {
            // fall through to the sealed form
        }
    }
    // Placed after the try block because C++ does not allow co_await inside a catch handler.
    const SecretBytes wrappingKey = co_await fallbackWrappingKey();
    _storage.setStringSync(keyName, VaultCryptoService::instance().encryptBytes(key, wrappingKey));
}
