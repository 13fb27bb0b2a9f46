#pragma once

#include "core/api/api_credential_store.h"

class AppStorage;
class DeviceSecretWrapper;

// The API client's credentials in production: plain values in the key-value store, the
// token wrapped by the host's per-user secret protection.
class DeviceApiCredentialStore : public ApiCredentialStore
{
public:
    DeviceApiCredentialStore(AppStorage& storage, DeviceSecretWrapper& wrapper);

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<void> setString(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    void removeSync(const QString& key) override;
    QCoro::Task<std::optional<QString>> wrapSecret(SecretBytes plaintext) override;
    QCoro::Task<std::optional<SecretBytes>> unwrapSecret(QString wrapped) override;
    bool isNativeWrapped(const QString& text) const override;

private:
    AppStorage& _storage;
    DeviceSecretWrapper& _wrapper;
};
