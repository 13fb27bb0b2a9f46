#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct MDB_env;
class MappedStoreInstance;

// The memory-mapped key-value store: one LMDB environment in a folder, each named instance
// a named database in it. Every write is its own transaction and is on disk when the call
// returns. The map grows by itself when it fills up. Failures throw std::runtime_error.
class MappedKeyValueStore : public std::enable_shared_from_this<MappedKeyValueStore>
{
public:
    static constexpr std::size_t defaultInitialMapSize = std::size_t(8) << 20;

    // Opens the environment in the folder (created when missing), or returns the one this
    // process already has open there: LMDB must not open one environment twice.
    static std::shared_ptr<MappedKeyValueStore> open(const QString& folder,
                                                     std::size_t initialMapSize = defaultInitialMapSize);
    ~MappedKeyValueStore();
    MappedKeyValueStore(const MappedKeyValueStore&) = delete;
    MappedKeyValueStore& operator=(const MappedKeyValueStore&) = delete;

    const QString& rootFolder() const { return _folder; }
    std::size_t mapSize() const;

    // The named instance, created on first use.
    std::shared_ptr<MappedStoreInstance> instance(const QString& name);

    // Raw access by database handle, used by MappedStoreInstance.
    std::optional<QByteArray> get(unsigned int dbi, const QByteArray& key);
    bool contains(unsigned int dbi, const QByteArray& key);
    void put(unsigned int dbi, const std::vector<std::pair<QByteArray, QByteArray>>& entries);
    void remove(unsigned int dbi, const std::vector<QByteArray>& keys);
    void sync();

private:
    MappedKeyValueStore(QString folder, MDB_env* env);
    unsigned int openDatabase(const QString& name);
    void grow();

    QString _folder;
    MDB_env* _env = nullptr;
    // Database handles stay valid for the environment's life.
    QHash<QString, unsigned int> _databases;
};
