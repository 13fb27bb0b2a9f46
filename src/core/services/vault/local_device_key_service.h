#pragma once

#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <optional>

class AppStorage;
class DeviceSecretWrapper;
class RescueBackupService;

// The per-installation 32-byte key that seals the rows of a vault without a master password.
// Stored host-wrapped when the host can wrap, else sealed in a v1 envelope under a key
// derived from the device identifier.
class LocalDeviceKeyService
{
public:
    static constexpr const char* storageKey = "qd_totp_local_device_key_v1";

    static LocalDeviceKeyService& instance();
    LocalDeviceKeyService(AppStorage& storage, DeviceSecretWrapper& wrapper, RescueBackupService& rescue, bool hostFree = false);

    // The key; created and stored once, also when several callers ask at the same time.
    // A stored key that cannot be opened is kept aside (and logged), never overwritten.
    QCoro::Task<SecretBytes> getOrCreateKey();

    // Host-free runs (tests) never ask the host and use the fallback device identifier.
    void setHostFree(bool hostFree) { _hostFree = hostFree; }
    bool hostFree() const { return _hostFree; }
    // Forgets the in-memory copy, as a restart would.
    void resetCache();

private:
    QCoro::Task<SecretBytes> loadOrCreate();
    QCoro::Task<std::optional<SecretBytes>> openStored(const QString& stored);
    QCoro::Task<void> persistNew(const SecretBytes& key);
    QCoro::Task<SecretBytes> fallbackWrappingKey();

    AppStorage& _storage;
    DeviceSecretWrapper& _wrapper;
    RescueBackupService& _rescue;
    bool _hostFree = false;
    std::optional<SecretBytes> _cached;
    std::optional<QFuture<void>> _inFlight;
};
