/*
 * Gives typed access to one named database of the mapped store. A value is stored as a one-byte
 * type tag followed by its payload, and keys are stored as UTF-8. Setters write the tag and
 * getters compare it, so a value stored as one type reads as absent through another type's getter.
 * Single calls go straight to the store with the database handle, while update, updateOffThread
 * and read hand the body a Transaction that applies the same encoding inside one store
 * transaction.
 */
#include "core/services/storage/mapped_store_instance.h"

#include "core/services/storage/mapped_key_value_store.h"

#include <QtEndian>

#include <stdexcept>

namespace {
constexpr char stringTag = 's';
constexpr char intTag = 'i';
constexpr char boolTag = 'b';

QByteArray keyBytes(const QString& key)
{
    // Prefixes pass through here too, so keysWithPrefix throws on an empty prefix instead of
    // listing every key.
    if (key.isEmpty())
        throw std::runtime_error("empty storage key");
    return key.toUtf8();
}

std::optional<QString> stringOf(const std::optional<QByteArray>& raw)
{
    // The emptiness test must come before at(0). A lone tag byte passes and yields an empty
    // string, which stays distinct from an absent key.
    if (!raw || raw->isEmpty() || raw->at(0) != stringTag)
        return std::nullopt;
    return QString::fromUtf8(raw->constData() + 1, raw->size() - 1);
}

QStringList keyTexts(const QList<QByteArray>& keys)
{
    QStringList texts;
    texts.reserve(keys.size());
    for (const QByteArray& key : keys)
        texts.append(QString::fromUtf8(key));
    return texts;
}
} // namespace

// The shared pointer keeps the store alive as long as this instance, and the handle is valid only
// while the store's environment is.
MappedStoreInstance::MappedStoreInstance(std::shared_ptr<MappedKeyValueStore> store, unsigned int dbi, QString name)
    : _store(std::move(store)), _dbi(dbi), _name(std::move(name))
{
}

std::optional<QByteArray> MappedStoreInstance::tagged(const QString& key, char tag)
{
    std::optional<QByteArray> raw = _store->get(_dbi, keyBytes(key));
    if (!raw || raw->isEmpty() || raw->at(0) != tag)
        return std::nullopt;
    return raw->mid(1);
}

std::optional<QString> MappedStoreInstance::getString(const QString& key)
{
    return stringOf(_store->get(_dbi, keyBytes(key)));
}

std::optional<std::int64_t> MappedStoreInstance::getInt(const QString& key)
{
    const auto raw = tagged(key, intTag);
    // The length is checked because the decode below reads eight bytes unconditionally.
    if (!raw || raw->size() != 8)
        return std::nullopt;
    return qFromLittleEndian<qint64>(raw->constData());
}

std::optional<bool> MappedStoreInstance::getBool(const QString& key)
{
    const auto raw = tagged(key, boolTag);
    if (!raw || raw->size() != 1)
        return std::nullopt;
    return raw->at(0) != 0;
}

void MappedStoreInstance::setString(const QString& key, const QString& value)
{
    setStrings({{key, value}});
}

// Every entry is encoded before the single put, so an empty key anywhere in the list throws before
// anything is written.
void MappedStoreInstance::setStrings(const std::vector<std::pair<QString, QString>>& entries)
{
    std::vector<std::pair<QByteArray, QByteArray>> raw;
    raw.reserve(entries.size());
    for (const auto& [key, value] : entries)
        raw.emplace_back(keyBytes(key), QByteArray(1, stringTag) + value.toUtf8());
    _store->put(_dbi, raw);
}

void MappedStoreInstance::setInt(const QString& key, std::int64_t value)
{
    // Uninitialized, so all nine bytes must be filled: 258 becomes 'i', 02, 01 and six zero bytes.
    QByteArray bytes(9, Qt::Uninitialized);
    bytes[0] = intTag;
    qToLittleEndian<qint64>(value, bytes.data() + 1);
    _store->put(_dbi, {{keyBytes(key), bytes}});
}

void MappedStoreInstance::setBool(const QString& key, bool value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    bytes[0] = boolTag;
    bytes[1] = value ? 1 : 0;
    _store->put(_dbi, {{keyBytes(key), bytes}});
}

bool MappedStoreInstance::contains(const QString& key)
{
    return _store->contains(_dbi, keyBytes(key));
}

void MappedStoreInstance::remove(const QString& key)
{
    _store->remove(_dbi, {keyBytes(key)});
}

void MappedStoreInstance::sync()
{
    _store->sync();
}

QStringList MappedStoreInstance::keysWithPrefix(const QString& prefix)
{
    return keyTexts(_store->keysWithPrefix(_dbi, keyBytes(prefix)));
}

void MappedStoreInstance::update(const std::function<void(Transaction&)>& body)
{
    _store->update([&](MappedWriteTxn& txn) {
        // Built inside the lambda because the store may run it again after growing the map, and
        // each run needs a wrapper around its own transaction. The body must not keep the
        // reference.
        Transaction access(txn, _dbi);
        body(access);
    });
}

// Unless the answer is committed, the write has not happened: the owning thread passes the answer
// to the store's resizeForRetry, then the update is run again.
MappedKeyValueStore::OffThreadUpdate MappedStoreInstance::updateOffThread(const std::function<void(Transaction&)>& body)
{
    return _store->updateOffThread([&](MappedWriteTxn& txn) {
        Transaction access(txn, _dbi);
        body(access);
    });
}

void MappedStoreInstance::read(const std::function<void(Transaction&)>& body)
{
    _store->read([&](MappedWriteTxn& txn) {
        Transaction access(txn, _dbi);
        body(access);
    });
}

// The result points into the store's memory just past the tag. Copy it before writing again in the
// same transaction or leaving the body.
std::optional<QByteArrayView> MappedStoreInstance::Transaction::viewString(QByteArrayView utf8Key)
{
    if (utf8Key.isEmpty())
        throw std::runtime_error("empty storage key");
    const std::optional<QByteArrayView> raw = _txn.view(_dbi, utf8Key);
    if (!raw || raw->isEmpty() || raw->front() != stringTag)
        return std::nullopt;
    return raw->sliced(1);
}

// Stores the bytes as given, without a detour through QString or a check that they are valid
// UTF-8.
void MappedStoreInstance::Transaction::setStringUtf8(const QString& key, QByteArrayView utf8)
{
    QByteArray value;
    value.reserve(utf8.size() + 1);
    value.append(stringTag).append(utf8);
    _txn.put(_dbi, keyBytes(key), value);
}

std::optional<QString> MappedStoreInstance::Transaction::getString(const QString& key)
{
    return stringOf(_txn.get(_dbi, keyBytes(key)));
}

void MappedStoreInstance::Transaction::setString(const QString& key, const QString& value)
{
    _txn.put(_dbi, keyBytes(key), QByteArray(1, stringTag) + value.toUtf8());
}

void MappedStoreInstance::Transaction::remove(const QString& key)
{
    _txn.remove(_dbi, keyBytes(key));
}

QStringList MappedStoreInstance::Transaction::keysWithPrefix(const QString& prefix)
{
    return keyTexts(_txn.keysWithPrefix(_dbi, keyBytes(prefix)));
}
