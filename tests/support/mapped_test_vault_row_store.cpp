/*
 * Keeps encrypted vault rows as JSON texts in a key-value store instance, beside a list of ids
 * that says which rows exist and in what order. Reads of several rows walk that list and load each
 * row by its key, so a row whose id is not listed is found only by asking for that id. Writes must
 * therefore keep rows and list in step. No row or id is cached here: each call goes back to the
 * instance.
 */
#include "mapped_test_vault_row_store.h"

#include "core/services/storage/mapped_key_value_store.h"
#include "core/services/storage/mapped_store_instance.h"
#include "core/utils/id_list_json.h"

namespace {

// Id 42 gives "row:42".
QString rowKey(qint64 id)
{
    return QStringLiteral("row:") + QString::number(id);
}

QString text(const Json& json)
{
    return QString::fromStdString(json.dump());
}

} // namespace

MappedTestVaultRowStore::MappedTestVaultRowStore(const QString& folder)
    : _instance(MappedKeyValueStore::open(folder)->instance(QStringLiteral("qd_vault_rows_v1")))
{
}

QList<qint64> MappedTestVaultRowStore::ids()
{
    return IdListJson::read(_instance->getString(QStringLiteral("_row_ids")));
}

void MappedTestVaultRowStore::writeIds(const QList<qint64>& ids)
{
    _instance->setString(QStringLiteral("_row_ids"), IdListJson::write(ids));
}

// A missing, blank, unparsable or non-object text gives nullopt, so the readers skip one damaged
// row instead of failing on it.
std::optional<EncryptedVaultRow> MappedTestVaultRowStore::row(qint64 id)
{
    const std::optional<QString> raw = _instance->getString(rowKey(id));
    if (!raw || raw->trimmed().isEmpty())
        return std::nullopt;
    try {
        const Json json = JsonReader::parse(JsonReader::toStd(*raw));
        if (json.is_object())
            return EncryptedVaultRow::fromJson(json);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// 0 stands both for a cursor never saved and for one removed by clearAllRows.
qint64 MappedTestVaultRowStore::cursor()
{
    return _instance->getInt(QStringLiteral("_sync_cursor")).value_or(0);
}

QCoro::Task<QList<EncryptedVaultRow>> MappedTestVaultRowStore::getAllRows()
{
    QList<EncryptedVaultRow> rows;
    for (const qint64 id : ids()) {
        if (auto stored = row(id))
            rows.append(std::move(*stored));
    }
    co_return rows;
}

QCoro::Task<void> MappedTestVaultRowStore::forEachRow(std::function<bool(EncryptedVaultRow&)> take)
{
    // The id list is read once, so ids added by take are not visited and rows it deletes are
    // skipped. take works on a loaded copy: its changes are not written back.
    for (const qint64 id : ids()) {
        std::optional<EncryptedVaultRow> stored = row(id);
        if (stored && !take(*stored))
            co_return;
    }
}

QCoro::Task<bool> MappedTestVaultRowStore::hasRows()
{
    for (const qint64 id : ids()) {
        if (row(id))
            co_return true;
    }
    co_return false;
}

QCoro::Task<QList<EncryptedVaultRow>> MappedTestVaultRowStore::getDirtyRows()
{
    QList<EncryptedVaultRow> rows = co_await getAllRows();
    rows.removeIf([](const EncryptedVaultRow& r) { return !r.dirty; });
    co_return rows;
}

QCoro::Task<std::optional<EncryptedVaultRow>> MappedTestVaultRowStore::getRow(qint64 id)
{
    co_return row(id);
}

QCoro::Task<void> MappedTestVaultRowStore::putRow(EncryptedVaultRow r)
{
    _instance->setString(rowKey(r.id), text(r.toJson()));
    QList<qint64> list = ids();
    // A listed id keeps its place, so rewriting a row does not reorder getAllRows.
    if (!list.contains(r.id)) {
        list.append(r.id);
        writeIds(list);
    }
    co_return;
}

QCoro::Task<void> MappedTestVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    if (rows.isEmpty())
        co_return;
    QList<qint64> list = ids();
    // The set mirrors the list for a quick lookup and keeps an id repeated in the batch from being
    // listed twice: with [3, 5] stored, rows 5, 7, 7 give [3, 5, 7].
    QSet<qint64> listed(list.cbegin(), list.cend());
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(std::size_t(rows.size()) + 1);
    for (const EncryptedVaultRow& r : rows) {
        entries.emplace_back(rowKey(r.id), text(r.toJson()));
        if (!listed.contains(r.id)) {
            listed.insert(r.id);
            list.append(r.id);
        }
    }
    Json idList = Json::array();
    for (const qint64 id : list)
        idList.push_back(id);
    // The id list joins the batch of its rows; written apart, a failure between the two could
    // leave rows the list does not name.
    entries.emplace_back(QStringLiteral("_row_ids"), text(idList));
    _instance->setStrings(entries);
    co_return;
}

QCoro::Task<void> MappedTestVaultRowStore::deleteRow(qint64 id)
{
    QList<qint64> list = ids();
    if (list.removeOne(id))
        writeIds(list);
    _instance->remove(rowKey(id));
    co_return;
}

QCoro::Task<void> MappedTestVaultRowStore::clearAllRows()
{
    // The row keys can be found only through the list, so they are removed before it is emptied.
    for (const qint64 id : ids())
        _instance->remove(rowKey(id));
    writeIds({});
    _instance->remove(QStringLiteral("_sync_cursor"));
    co_return;
}

QCoro::Task<void> MappedTestVaultRowStore::replaceAllRows(QList<EncryptedVaultRow> rows)
{
    // Also drops the cursor, so a caller that wants one must save it after this.
    co_await clearAllRows();
    co_await putRows(std::move(rows));
}

QCoro::Task<qint64> MappedTestVaultRowStore::readSyncCursor()
{
    co_return cursor();
}

QCoro::Task<void> MappedTestVaultRowStore::saveSyncCursor(qint64 version)
{
    _instance->setInt(QStringLiteral("_sync_cursor"), version);
    co_return;
}

QCoro::Task<int> MappedTestVaultRowStore::migrateLegacyRecordsIfNeeded(DeviceKeyProvider, bool, bool,
                                                                       std::shared_ptr<SecretBytes>, QSet<qint64>)
{
    co_return 0;
}
