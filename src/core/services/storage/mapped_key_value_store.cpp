/*
 * Wraps one LMDB environment per folder and runs its reads and writes as transactions. open checks
 * the files, maps them and shares one store object per canonical folder through a registry of weak
 * pointers. Reads and writes go through two helpers that retry when the map is full or another
 * process has resized it, so a write body can run more than once. The _offThreadWrite mutex keeps
 * a resize from overlapping a write on another thread; such a write does not resize but reports
 * the need, and the owning thread calls resizeForRetry before trying again.
 */
#include "core/services/storage/mapped_key_value_store.h"

#include "core/services/storage/mapped_store_check.h"
#include "core/services/storage/mapped_store_instance.h"
#include "core/services/storage/storage_full_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <lmdb.h>

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {
// LMDB takes this limit before the environment is opened; opening more named databases than this
// fails.
constexpr int maxNamedDatabases = 16;
// Bounds the retry loops, so repeated resizing ends in an exception instead of an endless loop.
constexpr int maxAttempts = 40;

// Keeps LMDB's code, so a full map inside a transaction body can be told apart.
class LmdbFailure : public std::runtime_error
{
public:
    LmdbFailure(const char* what, int rc) : std::runtime_error(std::string("LMDB ") + what + ": " + mdb_strerror(rc)), code(rc) {}
    int code;
};

[[noreturn]] void failLmdb(const char* what, int rc)
{
    throw LmdbFailure(what, rc);
}

// Turns any code but success into an LmdbFailure. Callers for whom MDB_NOTFOUND is a normal answer
// must handle it before calling this.
void check(const char* what, int rc)
{
    if (rc != MDB_SUCCESS)
        failLmdb(what, rc);
}

// Never destroyed: stores held by other statics (AppStorage's backend) close at process
// exit, after function-local statics would already be gone.
std::map<QString, std::weak_ptr<MappedKeyValueStore>>& openStores()
{
    // Weak pointers let open() find a store without keeping it alive. Sharing matters because LMDB
    // does not allow one process to open the same environment twice.
    static auto* stores = new std::map<QString, std::weak_ptr<MappedKeyValueStore>>;
    return *stores;
}

// Empty by default. When set, writeTransaction calls it just before the commit, and a code other
// than success aborts the transaction as if the write had failed.
std::function<int()>& commitFailureHook()
{
    static std::function<int()> hook;
    return hook;
}

// A full disk fails the commit and LMDB keeps the last committed state; the caller is told in
// words the user understands.
void checkWrite(int rc)
{
    if (rc == ENOSPC || rc == EDQUOT)
        throw StorageFullException();
    check("write", rc);
}

// Copies nothing: the result points into bytes, which must stay alive and unchanged while LMDB
// uses it. The cast is needed because MDB_val has no const form.
MDB_val toVal(const QByteArray& bytes)
{
    return MDB_val{static_cast<size_t>(bytes.size()), const_cast<char*>(bytes.constData())};
}

// Runs one write transaction; on a full map it grows the map and runs it again.
template <typename Body>
void writeTransaction(MDB_env* env, Body&& body, const std::function<void()>& grow, const std::function<void()>& adopt)
{
    // Each round starts a new transaction and runs the body from its beginning. Anything the body
    // changes outside the transaction is therefore repeated on a retry.
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        MDB_txn* txn = nullptr;
        int rc = mdb_txn_begin(env, nullptr, 0, &txn);
        if (rc == MDB_MAP_RESIZED) {
            // Another process grew the map: adopt its size and retry.
            adopt();
            continue;
        }
        check("txn_begin", rc);
        try {
            // A body can report failure by returning a code or by throwing; both ways lead to a
            // retry on a full map.
            rc = body(txn);
        } catch (const LmdbFailure& e) {
            mdb_txn_abort(txn);
            if (e.code != MDB_MAP_FULL)
                throw;
            // Runs after the abort because the map must not be resized while this transaction is
            // open. The aborted attempt leaves nothing behind, so the next one starts clean.
            grow();
            continue;
        } catch (...) {
            mdb_txn_abort(txn);
            throw;
        }
        if (rc == MDB_SUCCESS && commitFailureHook())
            rc = commitFailureHook()();
        // The commit ends the transaction even when it fails, so there is no abort after it.
        if (rc == MDB_SUCCESS)
            rc = mdb_txn_commit(txn);
        else
            mdb_txn_abort(txn);
        // Reached when the body returned this code or when the commit itself ran out of room. In
        // both cases the transaction has already ended.
        if (rc == MDB_MAP_FULL) {
            grow();
            continue;
        }
        checkWrite(rc);
        return;
    }
    throw std::runtime_error("LMDB write: the map could not grow enough");
}

// Runs the body in a read-only transaction and ends it with an abort, which loses nothing since
// there is nothing to commit. The result is taken before the abort, so the body must return copies
// and not pointers into the map.
template <typename Body>
auto readTransaction(MDB_env* env, Body&& body, const std::function<void()>& adopt)
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        MDB_txn* txn = nullptr;
        const int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
        if (rc == MDB_MAP_RESIZED) {
            adopt();
            continue;
        }
        check("txn_begin", rc);
        try {
            auto result = body(txn);
            mdb_txn_abort(txn);
            return result;
        } catch (...) {
            mdb_txn_abort(txn);
            throw;
        }
    }
    throw std::runtime_error("LMDB read: map resized too often");
}
} // namespace

// The hook is shared by every store in the process and stays set until it is replaced; passing an
// empty function removes it.
void MappedKeyValueStore::setCommitFailureForTesting(std::function<int()> hook)
{
    commitFailureHook() = std::move(hook);
}

std::shared_ptr<MappedKeyValueStore> MappedKeyValueStore::open(const QString& folder, std::size_t initialMapSize)
{
    if (folder.trimmed().isEmpty())
        throw std::runtime_error("LMDB open: no folder");
    // Comes before the file checks, so a folder that is already open is shared without being
    // checked again. For a folder that does not exist the canonical path is empty and nothing is
    // found.
    if (auto it = openStores().find(QFileInfo(folder).canonicalFilePath()); it != openStores().end()) {
        if (auto existing = it->second.lock())
            return existing;
    }
    // Never map a store that fails its checks: a damaged file faults or aborts inside LMDB.
    const MappedStoreCheck::Result checked = MappedStoreCheck::run(folder);
    // Has its own exception type, so that AppStorage can tell damage from other reasons for not
    // opening. It is thrown before the folder is created or its permissions are changed.
    if (checked.state == MappedStoreCheck::State::damaged)
        throw MappedStoreDamaged(checked.reason, checked.detail);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("LMDB open: cannot create folder " + folder.toStdString());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder exists by now, so links and relative parts resolve. Two spellings of one folder
    // give the same key.
    const QString canonical = QFileInfo(folder).canonicalFilePath();

    auto& stores = openStores();
    if (auto it = stores.find(canonical); it != stores.end()) {
        if (auto existing = it->second.lock())
            return existing;
        // The entry's last owner is gone, so it is dropped and the folder opened afresh.
        stores.erase(it);
    }

    MDB_env* env = nullptr;
    check("env_create", mdb_env_create(&env));
    // The database limit and the map size are set between creating and opening the environment;
    // the chain of rc checks skips the remaining steps after the first error.
    int rc = mdb_env_set_maxdbs(env, maxNamedDatabases);
    if (rc == MDB_SUCCESS)
        rc = mdb_env_set_mapsize(env, initialMapSize);
    // MDB_NOTLS ties reader slots to transactions instead of threads. New files are created
    // readable and writable by the owner only.
    if (rc == MDB_SUCCESS)
        rc = mdb_env_open(env, QFile::encodeName(canonical).constData(), MDB_NOTLS, 0600);
    if (rc != MDB_SUCCESS) {
        // LMDB requires the handle to be closed even when opening failed; otherwise it would leak.
        mdb_env_close(env);
        failLmdb("env_open", rc);
    }
    // A crashed earlier run may have left reader slots behind.
    int dead = 0;
    mdb_reader_check(env, &dead);

    std::shared_ptr<MappedKeyValueStore> store(new MappedKeyValueStore(canonical, env));
    // Registers a weak pointer only: the environment closes when the last shared owner lets go.
    stores[canonical] = store;
    return store;
}

// Takes over the environment handle; the destructor closes it.
MappedKeyValueStore::MappedKeyValueStore(QString folder, MDB_env* env) : _folder(std::move(folder)), _env(env) {}

MappedKeyValueStore::~MappedKeyValueStore()
{
    mdb_env_close(_env);
    auto& stores = openStores();
    // This store's own entry has expired by the time its destructor runs. An entry that is still
    // alive belongs to another store object for the folder and must stay.
    if (auto it = stores.find(_folder); it != stores.end() && it->second.expired())
        stores.erase(it);
}

// Asks LMDB each time, so the answer follows a resize made by grow() or adoptResizedMap().
std::size_t MappedKeyValueStore::mapSize() const
{
    MDB_envinfo info{};
    mdb_env_info(_env, &info);
    return info.me_mapsize;
}

std::shared_ptr<MappedStoreInstance> MappedKeyValueStore::instance(const QString& name)
{
    // shared_from_this() requires that a shared pointer already owns the store, as open()
    // arranges.
    return std::make_shared<MappedStoreInstance>(shared_from_this(), openDatabase(name), name);
}

unsigned int MappedKeyValueStore::openDatabase(const QString& name)
{
    auto& handles = _databases;
    // Handles are cached by name, so a database is opened once per store and later calls start no
    // transaction.
    if (auto it = handles.constFind(name); it != handles.constEnd())
        return it.value();
    const QByteArray utf8 = name.toUtf8();
    MDB_dbi dbi = 0;
    // An existing database is opened in a read transaction: opening with MDB_CREATE in a write
    // transaction rewrites the main database's pages even when nothing is missing.
    bool found = false;
    for (int attempt = 0; attempt < maxAttempts && !found; ++attempt) {
        MDB_txn* txn = nullptr;
        int rc = mdb_txn_begin(_env, nullptr, MDB_RDONLY, &txn);
        if (rc == MDB_MAP_RESIZED) {
            adoptResizedMap();
            continue;
        }
        check("txn_begin", rc);
        rc = mdb_dbi_open(txn, utf8.constData(), 0, &dbi);
        // The database does not exist yet; leaving the loop with found still false leads to the
        // creating branch below.
        if (rc == MDB_NOTFOUND) {
            mdb_txn_abort(txn);
            break;
        }
        if (rc != MDB_SUCCESS) {
            mdb_txn_abort(txn);
            failLmdb("dbi_open", rc);
        }
        // Committing keeps the handle open beyond this transaction.
        check("dbi_open", mdb_txn_commit(txn));
        found = true;
    }
    // Also reached if the map was resized in each attempt above. MDB_CREATE opens an existing
    // database as well, so this branch serves both cases.
    if (!found) {
        writeTransaction(
            _env, [&](MDB_txn* txn) { return mdb_dbi_open(txn, utf8.constData(), MDB_CREATE, &dbi); },
            [this] { grow(); }, [this] { adoptResizedMap(); });
    }
    // Cached only after the commit, because a handle from an aborted transaction is not valid
    // afterwards.
    handles.insert(name, dbi);
    return dbi;
}

void MappedKeyValueStore::grow()
{
    // Resizing needs every transaction of this process ended: waits for one on another thread.
    const std::lock_guard<std::mutex> gate(_offThreadWrite);
    // Doubles the map: 8 MiB becomes 16, then 32. One doubling may be too little for a large
    // write, in which case the caller's loop comes back here.
    const std::size_t current = mapSize();
    check("set_mapsize", mdb_env_set_mapsize(_env, current * 2));
}

void MappedKeyValueStore::adoptResizedMap()
{
    const std::lock_guard<std::mutex> gate(_offThreadWrite);
    // Size 0 tells LMDB to take over the size now recorded in the environment, which is the one
    // the other process set.
    check("set_mapsize", mdb_env_set_mapsize(_env, 0));
}

namespace {
// Why an off-thread update stopped short: the owning thread resizes, then it runs again.
struct ResizeNeeded
{
    // Says which resize is needed; updateOffThread hands it to its caller as the return value.
    MappedKeyValueStore::OffThreadUpdate need;
};
} // namespace

// Runs the body in a write transaction without ever resizing the map. On anything but committed
// nothing was written: the owning thread passes the result to resizeForRetry, and the update is
// then run again from the start. Exceptions from the body abort the transaction and reach the
// caller.
MappedKeyValueStore::OffThreadUpdate MappedKeyValueStore::updateOffThread(const std::function<void(MappedWriteTxn&)>& body)
{
    // Held for the whole transaction, so grow() on the owning thread waits for it. The callbacks
    // below throw instead of calling grow(), which would lock this same mutex a second time.
    const std::lock_guard<std::mutex> gate(_offThreadWrite);
    try {
        writeTransaction(
            _env,
            [&](MDB_txn* txn) {
                MappedWriteTxn access(txn);
                body(access);
                return MDB_SUCCESS;
            },
            [] { throw ResizeNeeded{OffThreadUpdate::mapMustGrow}; },
            [] { throw ResizeNeeded{OffThreadUpdate::mapWasResized}; });
    } catch (const ResizeNeeded& stop) {
        // The transaction has already ended here, since both callbacks run only after an abort, a
        // failed commit or a failed begin.
        return stop.need;
    }
    return OffThreadUpdate::committed;
}

// Does nothing for committed, so a caller can pass on any result. It must not be called while the
// calling thread still has a transaction open on this store.
void MappedKeyValueStore::resizeForRetry(OffThreadUpdate need)
{
    if (need == OffThreadUpdate::mapMustGrow)
        grow();
    else if (need == OffThreadUpdate::mapWasResized)
        adoptResizedMap();
}

// One value read inside a transaction of either kind; a copy, since the mapped bytes are only
// valid until the transaction ends.
static std::optional<QByteArray> readValue(MDB_txn* txn, unsigned int dbi, const QByteArray& key)
{
    MDB_val k = toVal(key);
    MDB_val v{};
    const int rc = mdb_get(txn, dbi, &k, &v);
    // An absent key is an answer and not an error. A key stored with an empty value gives an empty
    // array instead of no value.
    if (rc == MDB_NOTFOUND)
        return std::nullopt;
    check("get", rc);
    return QByteArray(static_cast<const char*>(v.mv_data), static_cast<qsizetype>(v.mv_size));
}

std::optional<QByteArray> MappedKeyValueStore::get(unsigned int dbi, const QByteArray& key)
{
    return readTransaction(_env, [&](MDB_txn* txn) { return readValue(txn, dbi, key); }, [this] { adoptResizedMap(); });
}

// Looks the key up as get() does but does not copy the value, which saves work for large values.
bool MappedKeyValueStore::contains(unsigned int dbi, const QByteArray& key)
{
    return readTransaction(_env, [&](MDB_txn* txn) {
        MDB_val k = toVal(key);
        MDB_val v{};
        const int rc = mdb_get(txn, dbi, &k, &v);
        if (rc == MDB_NOTFOUND)
            return false;
        check("get", rc);
        return true;
    }, [this] { adoptResizedMap(); });
}

// Writes all entries in one transaction: either every one is stored or none. If a key repeats, the
// later value replaces the earlier one.
void MappedKeyValueStore::put(unsigned int dbi, const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    writeTransaction(
        _env,
        [&](MDB_txn* txn) {
            for (const auto& [key, value] : entries) {
                MDB_val k = toVal(key);
                MDB_val v = toVal(value);
                const int rc = mdb_put(txn, dbi, &k, &v, 0);
                // Returned and not thrown, so writeTransaction can sort it out: a full map grows
                // and the whole list is written again, a full disk becomes StorageFullException.
                if (rc != MDB_SUCCESS)
                    return rc;
            }
            return MDB_SUCCESS;
        },
        [this] { grow(); }, [this] { adoptResizedMap(); });
}

void MappedKeyValueStore::remove(unsigned int dbi, const std::vector<QByteArray>& keys)
{
    writeTransaction(
        _env,
        [&](MDB_txn* txn) {
            for (const QByteArray& key : keys) {
                MDB_val k = toVal(key);
                const int rc = mdb_del(txn, dbi, &k, nullptr);
                // A key that is already absent counts as removed, so the rest of the list is still
                // processed.
                if (rc != MDB_SUCCESS && rc != MDB_NOTFOUND)
                    return rc;
            }
            return MDB_SUCCESS;
        },
        [this] { grow(); }, [this] { adoptResizedMap(); });
}

QList<QByteArray> MappedKeyValueStore::keysWithPrefix(unsigned int dbi, const QByteArray& prefix)
{
    // Reuses the cursor walk of MappedWriteTxn, which only reads and therefore works in a
    // read-only transaction too.
    return readTransaction(_env, [&](MDB_txn* txn) { return MappedWriteTxn(txn).keysWithPrefix(dbi, prefix); },
                           [this] { adoptResizedMap(); });
}

// Gives the body several reads and writes in one transaction. It may run again after the map has
// grown, so it should reset any results it collects outside. An exception from it undoes its
// writes.
void MappedKeyValueStore::update(const std::function<void(MappedWriteTxn&)>& body)
{
    writeTransaction(
        _env,
        [&](MDB_txn* txn) {
            // Wraps the raw transaction for the length of this call; the body must not keep a
            // reference to it.
            MappedWriteTxn access(txn);
            body(access);
            return MDB_SUCCESS;
        },
        [this] { grow(); }, [this] { adoptResizedMap(); });
}

void MappedKeyValueStore::read(const std::function<void(MappedWriteTxn&)>& body)
{
    readTransaction(_env, [&](MDB_txn* txn) {
        // The same access type as for writes, but over a read-only transaction: LMDB refuses a put
        // here and the call throws.
        MappedWriteTxn access(txn);
        body(access);
        // A dummy result, since readTransaction stores and returns what its body yields.
        return true;
    }, [this] { adoptResizedMap(); });
}

// Returns the bytes in the map without copying. The view is valid only until the transaction ends
// or, in a write transaction, until the next change; get() gives a copy that lasts longer.
std::optional<QByteArrayView> MappedWriteTxn::view(unsigned int dbi, QByteArrayView key)
{
    MDB_val k{static_cast<size_t>(key.size()), const_cast<char*>(key.data())};
    MDB_val v{};
    const int rc = mdb_get(_txn, dbi, &k, &v);
    if (rc == MDB_NOTFOUND)
        return std::nullopt;
    check("get", rc);
    return QByteArrayView(static_cast<const char*>(v.mv_data), static_cast<qsizetype>(v.mv_size));
}

std::optional<QByteArray> MappedWriteTxn::get(unsigned int dbi, const QByteArray& key)
{
    return readValue(_txn, dbi, key);
}

void MappedWriteTxn::put(unsigned int dbi, const QByteArray& key, const QByteArray& value)
{
    MDB_val k = toVal(key);
    MDB_val v = toVal(value);
    // Throws with LMDB's code kept, which lets writeTransaction recognise a full map, grow it and
    // run the body again.
    check("put", mdb_put(_txn, dbi, &k, &v, 0));
}

void MappedWriteTxn::remove(unsigned int dbi, const QByteArray& key)
{
    MDB_val k = toVal(key);
    const int rc = mdb_del(_txn, dbi, &k, nullptr);
    // Removing an absent key is accepted; other failures end the transaction through the
    // exception.
    if (rc != MDB_NOTFOUND)
        check("del", rc);
}

QList<QByteArray> MappedWriteTxn::keysWithPrefix(unsigned int dbi, const QByteArray& prefix)
{
    QList<QByteArray> keys;
    MDB_cursor* cursor = nullptr;
    check("cursor_open", mdb_cursor_open(_txn, dbi, &cursor));
    MDB_val k = toVal(prefix);
    MDB_val v{};
    // Moves to the first key that is equal to or greater than the prefix. Keys are sorted, so for
    // "b" among a1, b1, b2, c1 the walk starts at b1 and ends at c1.
    int rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
    while (rc == MDB_SUCCESS) {
        // Copied at once, since k points into the map and is overwritten by the next cursor step.
        const QByteArray key(static_cast<const char*>(k.mv_data), static_cast<qsizetype>(k.mv_size));
        if (!key.startsWith(prefix))
            break;
        keys.append(key);
        rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
    }
    mdb_cursor_close(cursor);
    // Checked after the cursor is closed, so an error does not leak it. Success means the walk met
    // a key without the prefix, MDB_NOTFOUND that it ran past the last key.
    if (rc != MDB_SUCCESS && rc != MDB_NOTFOUND)
        failLmdb("cursor_get", rc);
    return keys;
}

void MappedKeyValueStore::sync()
{
    // The 1 forces a synchronous flush to disk whatever flags the environment was opened with.
    check("env_sync", mdb_env_sync(_env, 1));
}
