/*
 * Forwards each storage call unchanged to a shared memory-mapped instance, with no caching,
 * conversion or error handling of its own, so type checks and exceptions are those of the
 * instance.
 */
#include "core/services/storage/mmkv_storage_backend.h"

#include "core/services/storage/mapped_store_instance.h"

// Kept unchecked and dereferenced by each method, so it must not be null.
MmkvStorageBackend::MmkvStorageBackend(std::shared_ptr<MappedStoreInstance> instance) : _instance(std::move(instance)) {}

std::optional<QString> MmkvStorageBackend::getString(const QString& key)
{
    return _instance->getString(key);
}

void MmkvStorageBackend::setString(const QString& key, const QString& value)
{
    _instance->setString(key, value);
}

std::optional<std::int64_t> MmkvStorageBackend::getInt(const QString& key)
{
    return _instance->getInt(key);
}

void MmkvStorageBackend::setInt(const QString& key, std::int64_t value)
{
    _instance->setInt(key, value);
}

std::optional<bool> MmkvStorageBackend::getBool(const QString& key)
{
    return _instance->getBool(key);
}

void MmkvStorageBackend::setBool(const QString& key, bool value)
{
    _instance->setBool(key, value);
}

void MmkvStorageBackend::remove(const QString& key)
{
    _instance->remove(key);
}
