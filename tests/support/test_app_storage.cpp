/*
 * Resets AppStorage's inherited state in place: new backend, mapped flag cleared, start-up failure
 * forgotten.
 */
#include "support/test_app_storage.h"

#include "core/services/storage/memory_storage_backend.h"
#include "core/services/storage/storage_backend.h"

void TestAppStorage::useFreshMemory()
{
    _backend = std::make_unique<MemoryStorageBackend>();
    _usesMappedStore = false;
    _startupFailure.reset();
}
