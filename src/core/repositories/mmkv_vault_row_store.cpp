#include "core/repositories/mmkv_vault_row_store.h"

#include "core/models/totp_record.h"
#include "core/services/app_storage.h"
#include "core/services/mapped_key_value_store.h"
#include "core/services/mapped_store_instance.h"
#include "core/services/vault_crypto_service.h"

namespace {
const QString rowIdsKey = QStringLiteral("_row_ids");
const QString cursorKey = QStringLiteral("_sync_cursor");
const QString fallbackPrefix = QStringLiteral("vrow:");
const QString legacyCacheKey = QStringLiteral("qd_totp_cached_records");

QString rowKey(qint64 id)
{
    return QStringLiteral("row:") + QString::number(id);
}

QString rowJson(const EncryptedVaultRow& row)
{
    return QString::fromStdString(row.toJson().dump());
}
} // namespace

MmkvVaultRowStore::MmkvVaultRowStore(AppStorage& storage) : _storage(storage) {}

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

void MmkvVaultRowStore::writeTexts(const std::vector<std::pair<QString, QString>>& entries)
{
    if (auto* own = ownInstance()) {
        own->setStrings(entries);
        return;
    }
    std::vector<std::pair<QString, QString>> prefixed;
    prefixed.reserve(entries.size());
    for (const auto& [key, value] : entries)
        prefixed.emplace_back(fallbackPrefix + key, value);
    _storage.setStringsSync(prefixed);
}

void MmkvVaultRowStore::removeKey(const QString& key)
{
    if (auto* own = ownInstance())
        own->remove(key);
    else
        _storage.removeSync(fallbackPrefix + key);
}

QList<qint64> MmkvVaultRowStore::parseIdList(const std::optional<QString>& text)
{
    QList<qint64> ids;
    if (!text || text->trimmed().isEmpty())
        return ids;
    try {
        const Json list = Json::parse(text->toStdString());
        if (!list.is_array())
            return ids;
        for (const Json& entry : list) {
            if (entry.is_number_integer() || entry.is_number_unsigned())
                ids.append(entry.get<qint64>());
            else if (entry.is_number_float())
                ids.append(JsonReader::truncate(entry.get<double>()));
        }
    } catch (const std::exception&) {
        ids.clear();
    }
    return ids;
}

QList<qint64> MmkvVaultRowStore::readIds()
{
    return parseIdList(readText(rowIdsKey));
}

void MmkvVaultRowStore::writeIds(const QList<qint64>& ids)
{
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(id);
    writeTexts({{rowIdsKey, QString::fromStdString(list.dump())}});
}

std::optional<EncryptedVaultRow> MmkvVaultRowStore::parseRow(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    try {
        const Json object = Json::parse(text->toStdString());
        if (!object.is_object())
            return std::nullopt;
        return EncryptedVaultRow::fromJson(object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<EncryptedVaultRow> MmkvVaultRowStore::readAllRows()
{
    QList<EncryptedVaultRow> rows;
    const QList<qint64> ids = readIds();
    rows.reserve(ids.size());
    for (qint64 id : ids) {
        if (auto row = parseRow(readText(rowKey(id))))
            rows.append(std::move(*row));
    }
    return rows;
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getAllRows()
{
    co_return readAllRows();
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getDirtyRows()
{
    QList<EncryptedVaultRow> dirty;
    for (EncryptedVaultRow& row : co_await getAllRows()) {
        if (row.dirty)
            dirty.append(std::move(row));
    }
    co_return dirty;
}

QCoro::Task<std::optional<EncryptedVaultRow>> MmkvVaultRowStore::getRow(qint64 id)
{
    co_return parseRow(readText(rowKey(id)));
}

QCoro::Task<void> MmkvVaultRowStore::putRow(EncryptedVaultRow row)
{
    writeTexts({{rowKey(row.id), rowJson(row)}});
    QList<qint64> ids = readIds();
    if (!ids.contains(row.id)) {
        ids.append(row.id);
        writeIds(ids);
    }
    co_return;
}

QCoro::Task<void> MmkvVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    if (rows.isEmpty())
        co_return;
    QList<qint64> ids = readIds();
    QSet<qint64> listed(ids.cbegin(), ids.cend());
    const qsizetype before = ids.size();
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(static_cast<std::size_t>(rows.size()) + 1);
    for (const EncryptedVaultRow& row : rows) {
        entries.emplace_back(rowKey(row.id), rowJson(row));
        if (!listed.contains(row.id)) {
            listed.insert(row.id);
            ids.append(row.id);
        }
    }
    if (ids.size() != before) {
        Json list = Json::array();
        for (qint64 id : ids)
            list.push_back(id);
        entries.emplace_back(rowIdsKey, QString::fromStdString(list.dump()));
    }
    // One write for the whole batch (one transaction, or one rewrite of the file).
    writeTexts(entries);
    co_return;
}

QCoro::Task<void> MmkvVaultRowStore::deleteRow(qint64 id)
{
    QList<qint64> ids = readIds();
    if (ids.removeOne(id))
        writeIds(ids);
    removeKey(rowKey(id));
    co_return;
}

QCoro::Task<void> MmkvVaultRowStore::clearAllRows()
{
    for (qint64 id : readIds())
        removeKey(rowKey(id));
    writeTexts({{rowIdsKey, QStringLiteral("[]")}});
    removeKey(cursorKey);
    co_return;
}

QCoro::Task<qint64> MmkvVaultRowStore::readSyncCursor()
{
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
    const auto unsyncedChange = [&](qint64 id) {
        return hasPendingLocalChanges && (syncedServerIds.isEmpty() || !syncedServerIds.contains(id));
    };
    QList<TotpRecord> candidates;
    for (const TotpRecord& record : records) {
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
        row.baseSyncVersion = record.syncVersion();
        row.createdAt = record.createdAt();
        row.updatedAt = record.updatedAt();
        row.dirty = temporary || unsyncedChange(record.id());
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
            if (!deviceKey)
                deviceKey = co_await deviceKeyProvider();
            row.encryptionMode = VaultRowEncryptionMode::device;
            row.encryptedPayload = crypto.encryptBytes(crypto._serializeRecordEnvelope(record), *deviceKey);
        } else {
            if (!masterKey || masterKey->size() != 32)
                co_return 0; // drained after unlock
            row.encryptionMode = VaultRowEncryptionMode::master;
            row.encryptedPayload = crypto.encryptBytes(crypto._serializeRecordEnvelope(record), *masterKey);
        }
        rows.append(std::move(row));
    }
    co_await putRows(rows);
    _storage.removeSync(legacyCacheKey);
    co_return static_cast<int>(rows.size());
}
