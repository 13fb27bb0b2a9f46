#pragma once

#include "core/services/storage/storage_backend.h"

#include <memory>

class MappedStoreInstance;

// AppStorage over the named instance "qd_totp_v2" of the memory-mapped store. Every write is
// on disk when it returns; store failures reach the caller.
class MmkvStorageBackend : public StorageBackend
{
public:
    explicit MmkvStorageBackend(std::shared_ptr<MappedStoreInstance> instance);

    const std::shared_ptr<MappedStoreInstance>& instance() const { return _instance; }

    std::optional<QString> getString(const QString& key) override;
    void setString(const QString& key, const QString& value) override;
    std::optional<std::int64_t> getInt(const QString& key) override;
    void setInt(const QString& key, std::int64_t value) override;
    std::optional<bool> getBool(const QString& key) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;

private:
    std::shared_ptr<MappedStoreInstance> _instance;
};
