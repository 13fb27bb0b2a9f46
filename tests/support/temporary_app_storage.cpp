/*
 * Puts the process-wide AppStorage, key manager and device key service into a test state for the
 * lifetime of one object.
 */
#include "support/temporary_app_storage.h"
#include "support/test_app_storage.h"

#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_key_manager.h"

TemporaryAppStorage::TemporaryAppStorage()
{
    TestAppStorage::useFreshMemory();
    _options.mappedStoreFolder = _dir.filePath(QStringLiteral("store"));
    // Without a folder the memory backend stays in place, and isValid() reports false.
    if (_dir.isValid())
        AppStorage::initializeSync(_options);
    LocalDeviceKeyService& deviceKeys = LocalDeviceKeyService::instance();
    // Read before the override, so the destructor can put the earlier setting back.
    _wasHostFree = deviceKeys.hostFree();
    deviceKeys.setHostFree(true);
    deviceKeys.resetCache();
    VaultKeyManager::instance().lock();
}

TemporaryAppStorage::~TemporaryAppStorage()
{
    VaultKeyManager::instance().lock();
    LocalDeviceKeyService::instance().resetCache();
    LocalDeviceKeyService::instance().setHostFree(_wasHostFree);
    TestAppStorage::useFreshMemory();
}

bool TemporaryAppStorage::isValid() const
{
    return _dir.isValid() && AppStorage::usesMappedStore();
}
