/*
 * Keeps encrypted vault rows as one JSON text per row, next to an index of ids that gives their
 * order. The data lives in a mapped store instance where that is in use, else in AppStorage under
 * a prefix; Keys hides the difference, so a change is written once, as a body for transact or
 * transactOffThread. Rows and index change together in that body. IndexMemo remembers the last
 * index text and its ids, which spares parsing an unchanged index. Whole-store reads go through
 * visitRows, and an index that cannot be read is rebuilt from the row keys.
 */
#include "core/repositories/mmkv_vault_row_store.h"

#include "core/models/totp_record.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/mapped_key_value_store.h"
#include "core/services/storage/mapped_store_instance.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/fast_json_parser.h"
#include "core/utils/id_list_json.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>

namespace {
// The index and cursor keys do not start with "row:", so a search for row keys never returns them.
const QString rowIdsKey = QStringLiteral("_row_ids");
const QString cursorKey = QStringLiteral("_sync_cursor");
const QString fallbackPrefix = QStringLiteral("vrow:");
// The same key under which LocalVaultRepository saves its records; migrateLegacyRecordsIfNeeded
// empties it.
const QString legacyCacheKey = QStringLiteral("qd_totp_cached_records");

// visitRows builds this same key by hand and idsOfRowKeys takes it apart, so a new key form has to
// be changed in all three.
QString rowKey(qint64 id)
{
    return QStringLiteral("row:") + QString::number(id);
}

QString rowJson(const EncryptedVaultRow& row)
{
    return QString::fromStdString(row.toJson().dump());
}
} // namespace

// The keys of the store as one change sees them.
class MmkvVaultRowStore::Keys
{
public:
    virtual ~Keys() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    // The stored UTF-8 bytes; in a transaction they may point into the map, valid until it ends.
    virtual std::optional<QByteArray> readUtf8(const QString& key) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void writeUtf8(const QString& key, const QByteArray& utf8) = 0;
    virtual void remove(const QString& key) = 0;
    // Ids of every "row:" key present.
    virtual QList<qint64> rowKeyIds() = 0;
};

namespace {
const QString rowKeyPrefix = QStringLiteral("row:");

// The keys must already start with prefix, which is cut off by length. A key whose rest is not a
// whole number, such as "row:abc", is left out.
QList<qint64> idsOfRowKeys(const QStringList& keys, const QString& prefix)
{
    QList<qint64> ids;
    for (const QString& key : keys) {
        bool ok = false;
        const qint64 id = QStringView(key).mid(prefix.size()).toLongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

// Inside one write transaction of the own instance.
class TransactionKeys : public MmkvVaultRowStore::Keys
{
public:
    explicit TransactionKeys(MappedStoreInstance::Transaction& txn) : _txn(txn) {}
    std::optional<QString> read(const QString& key) override { return _txn.getString(key); }
    std::optional<QByteArray> readUtf8(const QString& key) override
    {
        const std::optional<QByteArrayView> bytes = _txn.viewString(key.toUtf8());
        if (!bytes)
            return std::nullopt;
        // fromRawData does not copy, so whoever keeps the bytes beyond the transaction must copy
        // them first, as loadIds does for the memo.
        return QByteArray::fromRawData(bytes->data(), bytes->size());
    }
    void write(const QString& key, const QString& value) override { _txn.setString(key, value); }
    void writeUtf8(const QString& key, const QByteArray& utf8) override { _txn.setStringUtf8(key, utf8); }
    void remove(const QString& key) override { _txn.remove(key); }
    QList<qint64> rowKeyIds() override { return idsOfRowKeys(_txn.keysWithPrefix(rowKeyPrefix), rowKeyPrefix); }

private:
    MappedStoreInstance::Transaction& _txn;
};

// AppStorage with the "vrow:" prefix; changes are collected and written at the end, so a
// batch rewrites the JSON file once.
class FallbackKeys : public MmkvVaultRowStore::Keys
{
public:
    explicit FallbackKeys(AppStorage& storage) : _storage(storage) {}
    std::optional<QString> read(const QString& key) override
    {
        // A pending entry wins over the stored one, so a body sees its own changes. An entry
        // without a value marks a removal and reads as absent, without asking the storage.
        if (auto it = _pending.find(key); it != _pending.end())
            return it->second;
        return _storage.getStringSync(fallbackPrefix + key);
    }
    std::optional<QByteArray> readUtf8(const QString& key) override
    {
        const std::optional<QString> text = read(key);
        return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
    }
    void write(const QString& key, const QString& value) override { _pending[key] = value; }
    void writeUtf8(const QString& key, const QByteArray& utf8) override { _pending[key] = QString::fromUtf8(utf8); }
    void remove(const QString& key) override { _pending[key] = std::nullopt; }
    QList<qint64> rowKeyIds() override
    {
        QSet<qint64> ids;
        for (qint64 id : idsOfRowKeys(_storage.keysWithPrefixSync(fallbackPrefix + rowKeyPrefix), fallbackPrefix + rowKeyPrefix))
            ids.insert(id);
        // The stored ids are corrected by what this change has done so far: with rows 3 and 5
        // stored, 7 written and 3 removed, the answer is 5 and 7.
        for (const auto& [key, value] : _pending) {
            if (!key.startsWith(rowKeyPrefix))
                continue;
            const qint64 id = QStringView(key).mid(rowKeyPrefix.size()).toLongLong();
            if (value)
                ids.insert(id);
            else
                ids.remove(id);
        }
        QList<qint64> sorted(ids.cbegin(), ids.cend());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    void flush()
    {
        std::vector<std::pair<QString, QString>> writes;
        for (const auto& [key, value] : _pending) {
            if (value)
                writes.emplace_back(fallbackPrefix + key, *value);
        }
        // Writes go before removals, so the new index is handed to the storage before the rows it
        // no longer lists are taken away.
        _storage.setStringsSync(writes);
        for (const auto& [key, value] : _pending) {
            if (!value)
                _storage.removeSync(fallbackPrefix + key);
        }
        _pending.clear();
    }

private:
    AppStorage& _storage;
    // Unprefixed key to new value; no value means the key is to be removed.
    std::map<QString, std::optional<QString>> _pending;
};

// The ids an unreadable index still shows, in its order, then every other stored row.
QList<qint64> rebuildIds(const QString& unreadable, QList<qint64> stored)
{
    // Sorting fixes the order of the rows that the damaged text does not name, whatever order the
    // keys came in.
    std::sort(stored.begin(), stored.end());
    const QSet<qint64> present(stored.cbegin(), stored.cend());
    QList<qint64> ids;
    QSet<qint64> listed;
    static const QRegularExpression number(QStringLiteral("-?\\d+"));
    for (auto it = number.globalMatch(unreadable); it.hasNext();) {
        bool ok = false;
        const qint64 id = it.next().captured().toLongLong(&ok);
        // A number counts only if a row with that id is stored and it was not taken before. With
        // the text "[5,12,9" and rows 3, 5 and 9, 12 is dropped, the loop gives 5, 9, and the loop
        // below adds 3. A number too large for qint64 fails the conversion and is skipped.
        if (ok && present.contains(id) && !listed.contains(id)) {
            listed.insert(id);
            ids.append(id);
        }
    }
    for (qint64 id : stored) {
        if (!listed.contains(id))
            ids.append(id);
    }
    return ids;
}

// What loadIds found. The lists are the caller's own values, so changing ids does not change the
// memo.
struct LoadedIds
{
    QList<qint64> ids;
    // The stored index could not be read and the list was rebuilt: write it back.
    bool rebuilt = false;
    // The ids as a set, when the memo holds them (else empty).
    QSet<qint64> idSet;
};

using IndexMemo = MmkvVaultRowStore::IndexMemo;

void remember(IndexMemo& memo, QByteArray text, QList<qint64> ids, std::optional<bool> canonical = std::nullopt)
{
    // canonical means that text is byte for byte what IdListJson::write makes of ids, which the
    // append shortcut in writeIds relies on. It is worked out before ids is moved away; callers
    // that already know the answer pass it and save the extra write.
    memo.canonical = canonical ? *canonical : IdListJson::write(ids).toUtf8() == text;
    memo.idSet = QSet<qint64>(ids.cbegin(), ids.cend());
    memo.ids = std::move(ids);
    memo.text = std::move(text);
}

// The index as stored. An index that is the same text as last time is not parsed again.
// Without rebuild, an unreadable index answers rebuilt with no ids, and nothing is logged.
LoadedIds loadIds(MmkvVaultRowStore::Keys& keys, IndexMemo& memo, bool rebuild = true)
{
    const std::optional<QByteArray> raw = keys.readUtf8(rowIdsKey);
    // A null and an empty QByteArray compare equal, so isNull keeps a memo that was never filled
    // from matching an empty stored text. Comparing with the stored bytes on each load also makes
    // an outdated memo harmless here: it does not match and is replaced.
    if (raw && !memo.text.isNull() && *raw == memo.text)
        return {memo.ids, false, memo.idSet};
    // The index as this store writes it: read once, without a JSON tree (10,000 ids at start).
    if (raw) {
        if (std::optional<QList<qint64>> written = IdListJson::readWritten(*raw)) {
            // A deep copy: the bytes may live in the map.
            remember(memo, QByteArray(raw->constData(), raw->size()), std::move(*written), true);
            return {memo.ids, false, memo.idSet};
        }
    }
    const std::optional<QString> text = raw ? std::optional<QString>(QString::fromUtf8(*raw)) : std::nullopt;
    // An absent or blank index means no rows and is not rebuilt; only text that is not a JSON
    // array is.
    if (!text || text->trimmed().isEmpty())
        return {};
    bool readable = false;
    try {
        readable = Json::parse(text->toStdString()).is_array();
    } catch (const std::exception&) {
    }
    if (readable) {
        // A deep copy: the bytes may live in the map.
        remember(memo, QByteArray(raw->constData(), raw->size()), MmkvVaultRowStore::parseIdList(text));
        return {memo.ids, false, memo.idSet};
    }
    if (!rebuild)
        return {{}, true, {}};
    // The memo is left alone here. The caller gets rebuilt set and must call writeIds, which
    // stores the new list and remembers it.
    LoadedIds loaded{rebuildIds(*text, keys.rowKeyIds()), true, {}};
    qWarning().noquote() << QStringLiteral("行索引无法读取，已从行键重建: ") + QString::number(loaded.ids.size())
            + QStringLiteral(" 行");
    return loaded;
}

void writeIds(MmkvVaultRowStore::Keys& keys, const QList<qint64>& ids, IndexMemo& memo)
{
    // One id more than the remembered list: the stored text with that id added, the same
    // bytes as writing the whole list, without going through every id.
    // std::equal, not QList's ==: for two empty lists that hands memcmp null pointers.
    const qsizetype kept = memo.ids.size();
    // The shortcut compares ids with the memo itself, so it gives the right text even if the store
    // has changed since: [3,5] remembered and [3,5,9] asked for turns "[3,5]" into "[3,5,9]".
    if (memo.canonical && ids.size() == kept + 1 && memo.text.endsWith(']')
        && std::equal(memo.ids.cbegin(), memo.ids.cend(), ids.cbegin())) {
        QByteArray text = memo.text;
        // The closing bracket is cut off and put back after the new id. From "[]" no comma is
        // added, so the first id gives "[7]".
        text.chop(1);
        if (kept > 0)
            text.append(',');
        text.append(QByteArray::number(ids.last())).append(']');
        keys.writeUtf8(rowIdsKey, text);
        memo.idSet.insert(ids.last());
        memo.ids = ids;
        memo.text = std::move(text);
        return;
    }
    QByteArray text = IdListJson::write(ids).toUtf8();
    keys.writeUtf8(rowIdsKey, text);
    remember(memo, std::move(text), ids, true);
}
} // namespace

MmkvVaultRowStore::MmkvVaultRowStore(AppStorage& storage) : _storage(storage) {}

// Null means that the AppStorage fallback is in use. The instance is opened on first use and kept
// in _instance, so a caller that got a non-null answer may use _instance directly.
MappedStoreInstance* MmkvVaultRowStore::ownInstance()
{
    if (!AppStorage::usesMappedStore())
        return nullptr;
    if (!_instance)
        _instance = AppStorage::mappedStore()->instance(QStringLiteral("qd_vault_rows_v1"));
    return _instance.get();
}

std::optional<QString> MmkvVaultRowStore::readText(const QString& key)
{
    if (auto* own = ownInstance())
        return own->getString(key);
    return _storage.getStringSync(fallbackPrefix + key);
}

// Runs body once against whichever store is in use. In the fallback its changes reach AppStorage
// only through flush, so a body that throws leaves the stored data as it was. The Keys object ends
// with the call and must not be kept.
void MmkvVaultRowStore::transact(const std::function<void(Keys&)>& body)
{
    if (auto* own = ownInstance()) {
        own->update([&](MappedStoreInstance::Transaction& txn) {
            TransactionKeys keys(txn);
            body(keys);
        });
        return;
    }
    FallbackKeys keys(_storage);
    body(keys);
    keys.flush();
}

QList<qint64> MmkvVaultRowStore::parseIdList(const std::optional<QString>& text)
{
    return IdListJson::read(text);
}

QList<qint64> MmkvVaultRowStore::readIds()
{
    const std::optional<QString> text = readText(rowIdsKey);
    // A blank or absent index counts as readable, so the common case needs no write transaction.
    bool readable = !text || text->trimmed().isEmpty();
    if (!readable) {
        try {
            readable = Json::parse(text->toStdString()).is_array();
        } catch (const std::exception&) {
        }
    }
    if (readable)
        return parseIdList(text);
    // Rebuild and store it, in one transaction with whatever another writer did meanwhile.
    QList<qint64> ids;
    transact([&](Keys& keys) {
        // The index is loaded again inside the transaction, since it may have been repaired or
        // changed after the check above; rebuilt tells whether there is still something to store.
        LoadedIds loaded = loadIds(keys, _index);
        if (loaded.rebuilt)
            writeIds(keys, loaded.ids, _index);
        ids = std::move(loaded.ids);
    });
    return ids;
}

// Blank text, broken JSON, a value that is not an object and fields that fromJson refuses all give
// no row, so one damaged row does not stop the reading of the others.
std::optional<EncryptedVaultRow> MmkvVaultRowStore::parseRow(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    try {
        const Json object = FastJsonParser::parse(text->toStdString());
        if (!object.is_object())
            return std::nullopt;
        return EncryptedVaultRow::fromJson(object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<EncryptedVaultRow> MmkvVaultRowStore::parseRowUtf8(QByteArrayView utf8)
{
    // Rows as this store writes them are read without building JSON values.
    if (auto written = EncryptedVaultRow::fromWrittenJson(std::string_view(utf8.data(), std::size_t(utf8.size()))))
        return written;
    try {
        const Json object = FastJsonParser::parse(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));
        if (!object.is_object())
            return std::nullopt;
        return EncryptedVaultRow::fromJson(object);
    } catch (const Json::parse_error&) {
        // Malformed UTF-8 reads as text does, with replacement characters.
        return parseRow(QString::fromUtf8(utf8));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Hands the readable rows to take in index order until it returns false. Ids without a row and
// rows that do not parse are passed over. take gets a reference it may move from, and with the
// mapped store it runs while the read transaction is open.
void MmkvVaultRowStore::visitRows(const std::function<bool(EncryptedVaultRow&)>& take)
{
    if (auto* own = ownInstance()) {
        // Index and rows in one snapshot, parsed straight from the mapped bytes.
        bool unreadable = false;
        own->read([&](MappedStoreInstance::Transaction& txn) {
            TransactionKeys keys(txn);
            // No rebuild here, because this transaction only reads. An unreadable index then gives
            // no ids, so take has not been called yet when the loop at the end repairs the index
            // through readIds and starts from the first row.
            const LoadedIds loaded = loadIds(keys, _index, false);
            unreadable = loaded.rebuilt;
            // Room for "row:" and the longest qint64, 20 characters with its minus sign: 24 of the
            // 32 bytes. The key is built in place for each id, so no QString is made per row.
            char key[32] = "row:";
            for (qint64 id : loaded.ids) {
                const auto end = std::to_chars(key + 4, key + sizeof key, id).ptr;
                const std::optional<QByteArrayView> text = txn.viewString(QByteArrayView(key, end - key));
                if (!text)
                    continue;
                std::optional<EncryptedVaultRow> row = parseRowUtf8(*text);
                if (row && !take(*row))
                    return;
            }
        });
        if (!unreadable)
            return;
    }
    for (qint64 id : readIds()) {
        std::optional<EncryptedVaultRow> row = parseRow(readText(rowKey(id)));
        if (row && !take(*row))
            return;
    }
}

QList<EncryptedVaultRow> MmkvVaultRowStore::readAllRows()
{
    QList<EncryptedVaultRow> rows;
    visitRows([&](EncryptedVaultRow& row) {
        // Reserved at the first row because visitRows has loaded the index by then. The size is
        // only a hint: the memo can be empty or old in the fallback, and the list grows as needed.
        if (rows.isEmpty())
            rows.reserve(_index.ids.size());
        rows.append(std::move(row));
        return true;
    });
    return rows;
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getAllRows()
{
    co_return readAllRows();
}

QCoro::Task<void> MmkvVaultRowStore::forEachRow(std::function<bool(EncryptedVaultRow&)> take)
{
    visitRows(take);
    co_return;
}

QCoro::Task<bool> MmkvVaultRowStore::hasRows()
{
    // Stops at the first row that reads: a store of unreadable rows still answers false.
    bool found = false;
    visitRows([&](EncryptedVaultRow&) {
        found = true;
        return false;
    });
    co_return found;
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getDirtyRows()
{
    QList<EncryptedVaultRow> dirty;
    // The index holds ids only, so every row has to be read to learn whether it is dirty.
    for (EncryptedVaultRow& row : co_await getAllRows()) {
        if (row.dirty)
            dirty.append(std::move(row));
    }
    co_return dirty;
}

QCoro::Task<std::optional<EncryptedVaultRow>> MmkvVaultRowStore::getRow(qint64 id)
{
    // Looked up by key without the index, so a stored row that the index does not list is found
    // too.
    co_return parseRow(readText(rowKey(id)));
}

QCoro::Task<void> MmkvVaultRowStore::putRow(EncryptedVaultRow row)
{
    writeRows({row});
    co_return;
}

QCoro::Task<void> MmkvVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    if (rows.size() < offThreadRowCount) {
        writeRows(rows);
        co_return;
    }
    // Many rows (an import's batch) are written away from the window's thread.
    auto entries = std::make_shared<std::vector<std::pair<QString, QString>>>();
    // The texts are shared between the two functions because transactOffThread runs prepare once
    // but may run the second one again after a resize.
    auto write = transactOffThread([rows, entries] { *entries = rowEntries(rows); },
                                   [rows, entries](Keys& keys, IndexMemo& memo) { putEntries(keys, memo, rows, *entries); });
    co_await std::move(write);
}

// Uses nothing but its argument, since putRows calls it on the worker thread.
std::vector<std::pair<QString, QString>> MmkvVaultRowStore::rowEntries(const QList<EncryptedVaultRow>& rows)
{
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(static_cast<std::size_t>(rows.size()));
    for (const EncryptedVaultRow& row : rows)
        entries.emplace_back(rowKey(row.id), rowJson(row));
    return entries;
}

// Writes the texts and adds the ids that the index does not have yet at its end, so known rows
// keep their place. Works on the memo it is given and not on _index, because it can run on the
// worker.
void MmkvVaultRowStore::putEntries(Keys& keys, IndexMemo& memo, const QList<EncryptedVaultRow>& rows,
                                   const std::vector<std::pair<QString, QString>>& entries)
{
    // Loaded before any row is written, so a rebuild finds only the rows stored earlier and the
    // new ids follow in the order given.
    LoadedIds loaded = loadIds(keys, memo);
    // After a rebuild idSet is empty although there are ids; the set is then made here, or every
    // given row would look new.
    const QSet<qint64> listed =
        loaded.idSet.isEmpty() && !loaded.ids.isEmpty() ? QSet<qint64>(loaded.ids.cbegin(), loaded.ids.cend()) : loaded.idSet;
    QSet<qint64> added;
    for (const auto& [key, json] : entries)
        keys.write(key, json);
    for (const EncryptedVaultRow& row : rows) {
        // An id given twice is listed once, while its later text overwrites the earlier: index
        // [3,5] with rows 5, 9, 9 becomes [3,5,9].
        if (!listed.contains(row.id) && !added.contains(row.id)) {
            added.insert(row.id);
            loaded.ids.append(row.id);
        }
    }
    // Updating rows that are already listed leaves the index text untouched.
    if (!added.isEmpty() || loaded.rebuilt)
        writeIds(keys, loaded.ids, memo);
}

void MmkvVaultRowStore::writeRows(const QList<EncryptedVaultRow>& rows)
{
    if (rows.isEmpty())
        return;
    // The texts are made before the transaction, which keeps it short.
    const std::vector<std::pair<QString, QString>> entries = rowEntries(rows);
    // Rows and index in one transaction (one rewrite of the file in the fallback).
    transact([&](Keys& keys) { putEntries(keys, _index, rows, entries); });
}

namespace {
// Large writes commit on this thread, one at a time, never on the window's.
QThreadPool& offThreadWrites()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        // With a single thread a second large write waits until the attempt before it has ended.
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

// What one attempt on the worker brings back: whether it committed or what the store needs first,
// the memo as the body left it, and an exception to throw again on the waiting side.
struct OffThreadOutcome
{
    MappedKeyValueStore::OffThreadUpdate need = MappedKeyValueStore::OffThreadUpdate::committed;
    MmkvVaultRowStore::IndexMemo memo;
    std::exception_ptr failure;
};
} // namespace

// Runs prepare once and body in a transaction on the worker, and repeats body after a resize until
// it commits. body must therefore start from the store each time and leave what it captured
// unchanged. In the fallback both run at once on the calling thread.
QCoro::Task<void> MmkvVaultRowStore::transactOffThread(std::function<void()> prepare,
                                                       std::function<void(Keys&, IndexMemo&)> body)
{
    if (!ownInstance()) {
        prepare();
        transact([&](Keys& keys) { body(keys, _index); });
        co_return;
    }
    // The worker holds its own reference, so the instance stays alive until the attempt is over.
    const std::shared_ptr<MappedStoreInstance> instance = _instance;
    bool prepared = false;
    for (;;) {
        // The worker has its own copy of the index memo: this thread may read meanwhile.
        QFuture<OffThreadOutcome> done = QtConcurrent::run(
            &offThreadWrites(), [instance, prepare, body, memo = _index, prepared]() mutable {
                OffThreadOutcome outcome;
                try {
                    if (!prepared)
                        prepare();
                    outcome.need = instance->updateOffThread([&](MappedStoreInstance::Transaction& txn) {
                        TransactionKeys keys(txn);
                        body(keys, memo);
                    });
                } catch (...) {
                    outcome.failure = std::current_exception();
                }
                outcome.memo = std::move(memo);
                return outcome;
            });
        OffThreadOutcome outcome = co_await std::move(done);
        // Kept across attempts: replaceAllRows empties its row list in prepare, so a repeated run
        // would have nothing to work from.
        prepared = true;
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        if (outcome.need == MappedKeyValueStore::OffThreadUpdate::committed) {
            // Only a committed attempt hands its memo back; one that needs a resize is dropped,
            // and the next starts from _index again. Should the index have changed meanwhile,
            // loadIds notices that the text differs.
            _index = std::move(outcome.memo);
            co_return;
        }
        // Done between attempts, with no transaction of this write open, and then the loop tries
        // again.
        instance->store()->resizeForRetry(outcome.need);
    }
}

QCoro::Task<void> MmkvVaultRowStore::deleteRow(qint64 id)
{
    transact([&](Keys& keys) {
        LoadedIds loaded = loadIds(keys, _index);
        // removeOne stands first so that it also runs after a rebuild, whose list still contains
        // the row. If the id was not listed, the index is not written.
        if (loaded.ids.removeOne(id) || loaded.rebuilt)
            writeIds(keys, loaded.ids, _index);
        // Removed even when the index did not list it, since a leftover row would come back with a
        // rebuild.
        keys.remove(rowKey(id));
    });
    co_return;
}

QCoro::Task<void> MmkvVaultRowStore::clearAllRows()
{
    transact([&](Keys& keys) {
        for (qint64 id : loadIds(keys, _index).ids)
            keys.remove(rowKey(id));
        // An empty list is stored, which reads as a known empty index.
        writeIds(keys, {}, _index);
        // The cursor goes with the rows, in the same transaction: readSyncCursor then answers 0
        // and does not claim progress for rows that are gone.
        keys.remove(cursorKey);
    });
    co_return;
}

namespace {
// The prepared form of a replacement: the texts by key, the ids once each in the given order for
// the index, and the same ids as a set for finding the rows to remove.
struct ReplacementTexts
{
    std::vector<std::pair<QString, QByteArray>> entries;
    QList<qint64> ids;
    QSet<qint64> incoming;
};
} // namespace

QCoro::Task<void> MmkvVaultRowStore::replaceAllRows(QList<EncryptedVaultRow> rows)
{
    // The texts are made before the transaction, which then only moves bytes; both away from
    // the window's thread, since a whole vault can be large. Still one transaction.
    auto texts = std::make_shared<ReplacementTexts>();
    // The rows sit behind a shared pointer because the function object is copied on its way to the
    // worker; the copies then work on one list.
    auto given = std::make_shared<QList<EncryptedVaultRow>>(std::move(rows));
    const auto prepare = [texts, given] {
        texts->entries.reserve(static_cast<std::size_t>(given->size()));
        texts->ids.reserve(given->size());
        for (const EncryptedVaultRow& row : std::as_const(*given)) {
            texts->entries.emplace_back(rowKey(row.id), QByteArray::fromStdString(row.toJson().dump()));
            if (!texts->incoming.contains(row.id)) {
                texts->incoming.insert(row.id);
                texts->ids.append(row.id);
            }
        }
        // The rows are no longer needed once their texts exist, so their memory is released before
        // the transaction.
        given->clear();
    };
    auto write = transactOffThread(prepare, [texts](Keys& keys, IndexMemo& memo) {
        // Every stored row, listed or not: a later rebuild of the index must not bring an
        // old row back.
        for (qint64 id : keys.rowKeyIds()) {
            if (!texts->incoming.contains(id))
                keys.remove(rowKey(id));
        }
        for (const auto& [key, json] : texts->entries)
            keys.writeUtf8(key, json);
        // Replaces the old index without reading it, so an unreadable one does no harm here.
        writeIds(keys, texts->ids, memo);
        keys.remove(cursorKey);
    });
    co_await std::move(write);
}

QCoro::Task<qint64> MmkvVaultRowStore::readSyncCursor()
{
    // 0 stands for a cursor that was never saved or was removed together with the rows.
    if (auto* own = ownInstance())
        co_return own->getInt(cursorKey).value_or(0);
    co_return _storage.getIntSync(fallbackPrefix + cursorKey).value_or(0);
}

QCoro::Task<void> MmkvVaultRowStore::saveSyncCursor(qint64 cursor)
{
    if (auto* own = ownInstance())
        own->setInt(cursorKey, cursor);
    else
        _storage.setIntSync(fallbackPrefix + cursorKey, cursor);
    co_return;
}

// Moves records from the old cache into encrypted rows and returns how many were written. The
// cache is removed only when its records are stored or none of them needs moving, so an attempt
// that stops early can be repeated.
QCoro::Task<int> MmkvVaultRowStore::migrateLegacyRecordsIfNeeded(DeviceKeyProvider deviceKeyProvider, bool hasPendingLocalChanges,
                                                                 bool vaultEncrypted, std::shared_ptr<SecretBytes> masterKey,
                                                                 QSet<qint64> syncedServerIds)
{
    const std::optional<QString> cached = _storage.getStringSync(legacyCacheKey);
    if (!cached || cached->trimmed().isEmpty())
        co_return 0;

    QList<TotpRecord> records;
    try {
        const Json decoded = Json::parse(cached->toStdString());
        if (decoded.is_array()) {
            for (const Json& element : decoded) {
                if (element.is_object())
                    records.append(TotpRecord::fromJson(element));
            }
        }
    } catch (const std::exception&) {
        co_return 0; // the cache stays for a later attempt
    }
    if (records.isEmpty()) {
        _storage.removeSync(legacyCacheKey);
        co_return 0;
    }

    const QList<EncryptedVaultRow> existing = co_await getAllRows();
    QSet<qint64> stored;
    for (const EncryptedVaultRow& row : existing)
        stored.insert(row.id);
    // With changes pending, an id missing from the synced list counts as changed here. If that
    // list is empty, nothing is known about the server's state and every id counts.
    const auto unsyncedChange = [&](qint64 id) {
        return hasPendingLocalChanges && (syncedServerIds.isEmpty() || !syncedServerIds.contains(id));
    };
    QList<TotpRecord> candidates;
    for (const TotpRecord& record : records) {
        // An empty store takes every record. Otherwise a record must be absent from the store and
        // either lack a server id or count as changed: with row 10 stored, changes pending and 10
        // and 11 synced, cached 10 and 11 are left out and 12 is moved, if these are server ids.
        if (existing.isEmpty() || (!stored.contains(record.id()) && (!isServerId(record.id()) || unsyncedChange(record.id()))))
            candidates.append(record);
    }
    if (candidates.isEmpty()) {
        _storage.removeSync(legacyCacheKey);
        co_return 0;
    }

    auto& crypto = VaultCryptoService::instance();
    std::optional<SecretBytes> deviceKey;
    QList<EncryptedVaultRow> rows;
    for (const TotpRecord& record : candidates) {
        const bool temporary = !isServerId(record.id());
        EncryptedVaultRow row;
        row.id = record.id();
        row.syncVersion = record.syncVersion();
        // The cached version is also the base version, as the cache holds no older one to compare
        // with.
        row.baseSyncVersion = record.syncVersion();
        row.createdAt = record.createdAt();
        row.updatedAt = record.updatedAt();
        row.dirty = temporary || unsyncedChange(record.id());
        // A record without a server id has to be created there, a changed one updated; the others
        // get no pending operation here.
        if (temporary)
            row.pendingOp = VaultPendingOp::create;
        else if (row.dirty)
            row.pendingOp = VaultPendingOp::update;
        const QString payload = record.encryptedPayload().value_or(QString()).trimmed();
        if (!payload.isEmpty()) {
            // Cached in its server-encrypted form: keep that payload as it is.
            row.encryptionMode = VaultRowEncryptionMode::master;
            row.encryptedPayload = payload;
        } else if (!vaultEncrypted) {
            // Asked for only when a record really needs it, and then used for the rest of the
            // loop.
            if (!deviceKey)
                deviceKey = co_await deviceKeyProvider();
            row.encryptionMode = VaultRowEncryptionMode::device;
            row.encryptedPayload = crypto.encryptBytes(crypto.serializeRecordEnvelope(record), *deviceKey);
        } else {
            // Leaving here loses nothing: rows are stored in one go after the loop, so none has
            // been written and the cache is still complete.
            if (!masterKey || masterKey->size() != 32)
                co_return 0; // drained after unlock
            row.encryptionMode = VaultRowEncryptionMode::master;
            row.encryptedPayload = crypto.encryptBytes(crypto.serializeRecordEnvelope(record), *masterKey);
        }
        rows.append(std::move(row));
    }
    // The rows must be stored before the cache goes. If putRows throws, the cache remains; if only
    // the removal is missed, the next run finds the ids stored and does not add them again.
    co_await putRows(rows);
    _storage.removeSync(legacyCacheKey);
    co_return static_cast<int>(rows.size());
}
