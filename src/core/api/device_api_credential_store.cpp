/*
 * Joins two services behind the one credential interface: reads, writes and removals go to the
 * key-value storage, wrapping and unwrapping to the secret wrapper. It holds only references, so
 * both must outlive it, and it neither caches nor wraps by itself: setString stores the text
 * exactly as given.
 */
#include "core/api/device_api_credential_store.h"

#include "core/services/storage/app_storage.h"
#include "core/services/vault/device_secret_wrapper.h"

DeviceApiCredentialStore::DeviceApiCredentialStore(AppStorage& storage, DeviceSecretWrapper& wrapper)
    : _storage(storage)
    , _wrapper(wrapper)
{
}

// The key is taken by value, so the coroutine owns it across a suspension.
QCoro::Task<std::optional<QString>> DeviceApiCredentialStore::getString(QString key)
{
    co_return co_await _storage.getString(key);
}

QCoro::Task<void> DeviceApiCredentialStore::setString(QString key, QString value)
{
    co_await _storage.setString(key, value);
}

QCoro::Task<void> DeviceApiCredentialStore::remove(QString key)
{
    co_await _storage.remove(key);
}

void DeviceApiCredentialStore::removeSync(const QString& key)
{
    _storage.removeSync(key);
}

QCoro::Task<std::optional<QString>> DeviceApiCredentialStore::wrapSecret(SecretBytes plaintext)
{
    co_return co_await _wrapper.wrapSecret(plaintext);
}

QCoro::Task<std::optional<SecretBytes>> DeviceApiCredentialStore::unwrapSecret(QString wrapped)
{
    co_return co_await _wrapper.unwrapSecret(wrapped);
}

bool DeviceApiCredentialStore::isNativeWrapped(const QString& text) const
{
    return DeviceSecretWrapper::isNativeWrapped(text);
}
