#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <QList>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct MDB_env;
struct MDB_txn;
class MappedStoreInstance;

// One write transaction of the mapped store. Reads see the transaction's own writes; nothing
// is visible to others (or on disk) before the whole body has returned. LMDB lets one writer
// at a time in, across processes, so a read-modify-write inside one body cannot lose another
// process's change. Failures throw.
class MappedWriteTxn
{
public:
    explicit MappedWriteTxn(MDB_txn* txn) : _txn(txn) {}
    std::optional<QByteArray> get(unsigned int dbi, const QByteArray& key);
    // The stored bytes in place, without a copy: valid only until the transaction ends.
    std::optional<QByteArrayView> view(unsigned int dbi, QByteArrayView key);
    void put(unsigned int dbi, const QByteArray& key, const QByteArray& value);
    void remove(unsigned int dbi, const QByteArray& key);
    QList<QByteArray> keysWithPrefix(unsigned int dbi, const QByteArray& prefix);

private:
    MDB_txn* _txn;
};

// The memory-mapped key-value store: one LMDB environment in a folder, each named instance
// a named database in it. Every write is its own transaction and is on disk when the call
// returns. The map grows by itself when it fills up. Failures throw std::runtime_error.
class MappedKeyValueStore : public std::enable_shared_from_this<MappedKeyValueStore>
{
public:
    static constexpr std::size_t defaultInitialMapSize = std::size_t(8) << 20;

    // Opens the environment in the folder (created when missing), or returns the one this
    // process already has open there: LMDB must not open one environment twice. A data file
    // that is already there is checked first (MappedStoreCheck); a damaged one is never
    // mapped and throws MappedStoreDamaged.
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
    QList<QByteArray> keysWithPrefix(unsigned int dbi, const QByteArray& prefix);
    // Runs the body in one write transaction and commits it. The body may run again when the
    // map had to grow, so it must only act through the transaction.
    void update(const std::function<void(MappedWriteTxn&)>& body);
    // What updateOffThread left undone.
    enum class OffThreadUpdate { committed, mapMustGrow, mapWasResized };
    // update for one thread other than the one every other call comes from: a large write
    // commits there while that thread's reads go on (a write there waits for it). Resizing
    // the map needs every transaction of the process ended, so it never resizes: it answers
    // what the map needs, and the owning thread calls resizeForRetry with that answer and
    // runs it again.
    OffThreadUpdate updateOffThread(const std::function<void(MappedWriteTxn&)>& body);
    void resizeForRetry(OffThreadUpdate need);
    // Runs the body in one read transaction: one consistent snapshot, nothing written (a
    // write through the handle fails).
    void read(const std::function<void(MappedWriteTxn&)>& body);
    void sync();

    // Test seam: asked before every commit; a non-zero answer (an errno or LMDB code) fails
    // the transaction as that code would, for machines where no small disk can be mounted.
    static void setCommitFailureForTesting(std::function<int()> hook);

private:
    MappedKeyValueStore(QString folder, MDB_env* env);
    unsigned int openDatabase(const QString& name);
    void grow();
    void adoptResizedMap();

    QString _folder;
    MDB_env* _env = nullptr;
    // Database handles stay valid for the environment's life.
    QHash<QString, unsigned int> _databases;
    // Held through an off-thread update; a resize waits for it.
    std::mutex _offThreadWrite;
};
