/*
 * A StorageBackend held in a hash, with a prefix search added to the interface.
 */
#pragma once

#include "core/services/storage/storage_backend.h"

#include <QHash>
#include <QStringList>
#include <variant>

// Keeps values for this run only.
class MemoryStorageBackend : public StorageBackend
{
public:
    std::optional<QString> getString(const QString& key) override;
    void setString(const QString& key, const QString& value) override;
    std::optional<std::int64_t> getInt(const QString& key) override;
    void setInt(const QString& key, std::int64_t value) override;
    std::optional<bool> getBool(const QString& key) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;
    QStringList keysWithPrefix(const QString& prefix) const;

private:
    // One entry per key across the three types: after setInt and then setString on the same key,
    // getInt answers null.
    QHash<QString, std::variant<QString, std::int64_t, bool>> _values;
};
