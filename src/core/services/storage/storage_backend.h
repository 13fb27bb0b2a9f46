#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// One backend of AppStorage. A key holds one type; a read with another type answers null.
class StorageBackend
{
public:
    virtual ~StorageBackend() = default;

    virtual std::optional<QString> getString(const QString& key) = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual std::optional<std::int64_t> getInt(const QString& key) = 0;
    virtual void setInt(const QString& key, std::int64_t value) = 0;
    virtual std::optional<bool> getBool(const QString& key) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;
};
