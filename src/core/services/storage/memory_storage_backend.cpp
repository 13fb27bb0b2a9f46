/*
 * Keeps settings in one in-process hash whose values are variants of text, 64-bit integer or bool.
 * The getters share one helper that checks the stored type, while a setter replaces the key's
 * earlier value even when that had another type.
 */
#include "core/services/storage/memory_storage_backend.h"

namespace {
template <typename T, typename Map>
std::optional<T> typed(const Map& values, const QString& key)
{
    const auto it = values.constFind(key);
    // An absent key and a value of another type both answer null, so std::get below cannot throw.
    if (it == values.constEnd() || !std::holds_alternative<T>(it.value()))
        return std::nullopt;
    return std::get<T>(it.value());
}
} // namespace

std::optional<QString> MemoryStorageBackend::getString(const QString& key)
{
    return typed<QString>(_values, key);
}

void MemoryStorageBackend::setString(const QString& key, const QString& value)
{
    _values.insert(key, value);
}

std::optional<std::int64_t> MemoryStorageBackend::getInt(const QString& key)
{
    return typed<std::int64_t>(_values, key);
}

void MemoryStorageBackend::setInt(const QString& key, std::int64_t value)
{
    _values.insert(key, value);
}

std::optional<bool> MemoryStorageBackend::getBool(const QString& key)
{
    return typed<bool>(_values, key);
}

void MemoryStorageBackend::setBool(const QString& key, bool value)
{
    _values.insert(key, value);
}

void MemoryStorageBackend::remove(const QString& key)
{
    _values.remove(key);
}

QStringList MemoryStorageBackend::keysWithPrefix(const QString& prefix) const
{
    QStringList keys;
    for (auto it = _values.constBegin(); it != _values.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            keys.append(it.key());
    }
    // QHash iterates in no defined order; sorting makes the result repeatable.
    keys.sort();
    return keys;
}
