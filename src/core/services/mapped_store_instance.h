#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MappedKeyValueStore;

// One named instance of the memory-mapped store. Each value carries a one-byte type tag, so
// a key holds one type and a read with another type answers null. Failures throw.
class MappedStoreInstance
{
public:
    MappedStoreInstance(std::shared_ptr<MappedKeyValueStore> store, unsigned int dbi, QString name);

    const QString& name() const { return _name; }
    const std::shared_ptr<MappedKeyValueStore>& store() const { return _store; }

    std::optional<QString> getString(const QString& key);
    std::optional<std::int64_t> getInt(const QString& key);
    std::optional<bool> getBool(const QString& key);
    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, std::int64_t value);
    void setBool(const QString& key, bool value);
    // Many texts in one transaction.
    void setStrings(const std::vector<std::pair<QString, QString>>& entries);
    bool contains(const QString& key);
    void remove(const QString& key);
    void sync();

private:
    std::optional<QByteArray> tagged(const QString& key, char tag);

    std::shared_ptr<MappedKeyValueStore> _store;
    unsigned int _dbi;
    QString _name;
};
