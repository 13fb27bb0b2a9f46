/*
 * Stores the cached user, the old record cache and the sync bookkeeping as separate AppStorage
 * entries, one key each. Objects and lists are kept as JSON text, versions and times as integers.
 * The id lists pass through readSet and writeSet, which drop duplicates both ways. The methods are
 * coroutines in form, but the storage calls inside them run to the end without waiting; only the
 * rescue copy started by saveRecords may go on after its caller has continued.
 */
#include "core/repositories/local_vault_repository.h"

#include "core/services/storage/app_storage.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/utils/id_list_json.h"

#include <QSet>

namespace {
const QString userKey = QStringLiteral("qd_totp_cached_user");
// The row store reads this same key when it moves old records into rows, so the text must stay
// equal in both places.
const QString recordsKey = QStringLiteral("qd_totp_cached_records");
const QString syncTimeKey = QStringLiteral("qd_totp_last_sync_timestamp");
const QString vaultVersionKey = QStringLiteral("qd_totp_last_vault_updated_at");
const QString pendingKey = QStringLiteral("qd_totp_pending_local_changes");
const QString pendingDeletedKey = QStringLiteral("qd_totp_pending_deleted_ids");
const QString syncedIdsKey = QStringLiteral("qd_totp_synced_server_ids");
} // namespace

LocalVaultRepository::LocalVaultRepository(AppStorage& storage) : _storage(storage) {}

QCoro::Task<void> LocalVaultRepository::saveUser(AuthUser user)
{
    _storage.setStringSync(userKey, QString::fromStdString(user.toJson().dump()));
    co_return;
}

QCoro::Task<std::optional<AuthUser>> LocalVaultRepository::readUser()
{
    try {
        const std::optional<QString> text = _storage.getStringSync(userKey);
        if (!text || text->trimmed().isEmpty())
            co_return std::nullopt;
        const Json object = Json::parse(text->toStdString());
        if (!object.is_object())
            co_return std::nullopt;
        // Whatever fromJson or the parser throws ends in the catch below, so a damaged entry reads
        // as no user.
        co_return AuthUser::fromJson(object);
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> LocalVaultRepository::clearUser()
{
    _storage.removeSync(userKey);
    co_return;
}

QCoro::Task<void> LocalVaultRepository::saveRecords(QList<TotpRecord> records)
{
    Json list = Json::array();
    for (const TotpRecord& record : records)
        list.push_back(record.toJson());
    _storage.setStringSync(recordsKey, QString::fromStdString(list.dump()));
    // The sync time is stamped for an empty list too; only the rescue copy depends on there being
    // records.
    _storage.setIntSync(syncTimeKey, QDateTime::currentMSecsSinceEpoch());
    if (!records.isEmpty()) {
        // Not awaited: the rescue copy never holds up a save.
        [](QList<TotpRecord> copy) -> QCoro::Task<void> {
            // The list comes in as a parameter, which the coroutine keeps for itself. A lambda
            // capture would be gone once the temporary lambda is destroyed, while this call may
            // still be running.
            co_await RescueBackupService::instance().syncRescueBackup(std::move(copy));
        }(records);
    }
    co_return;
}

QCoro::Task<QList<TotpRecord>> LocalVaultRepository::readRecords()
{
    QList<TotpRecord> records;
    try {
        const std::optional<QString> text = _storage.getStringSync(recordsKey);
        if (!text || text->trimmed().isEmpty())
            co_return records;
        const Json list = Json::parse(text->toStdString());
        if (!list.is_array())
            co_return records;
        for (const Json& element : list) {
            if (element.is_object())
                records.append(TotpRecord::fromJson(element));
        }
    } catch (const std::exception&) {
        // All or nothing: if the third of three records throws, the two already read are dropped
        // too, so a caller does not take part of the list for the whole.
        records.clear();
    }
    co_return records;
}

QCoro::Task<std::optional<QDateTime>> LocalVaultRepository::readLastSyncTime()
{
    const std::optional<qint64> ms = _storage.getIntSync(syncTimeKey);
    if (!ms)
        co_return std::nullopt;
    co_return QDateTime::fromMSecsSinceEpoch(*ms);
}

QCoro::Task<void> LocalVaultRepository::saveLastVaultUpdatedAt(qint64 version)
{
    _storage.setIntSync(vaultVersionKey, version);
    co_return;
}

QCoro::Task<std::optional<qint64>> LocalVaultRepository::readLastVaultUpdatedAt()
{
    co_return _storage.getIntSync(vaultVersionKey);
}

QCoro::Task<void> LocalVaultRepository::setPendingLocalChanges(bool pending)
{
    // Every offline save sets it; an unchanged flag costs no write (and no sync to disk).
    if (_storage.getBoolSync(pendingKey) == std::optional<bool>(pending))
        co_return;
    // Reached on the first call as well, even with false, because a flag that was never stored is
    // not equal to a stored false.
    _storage.setBoolSync(pendingKey, pending);
    co_return;
}

QCoro::Task<bool> LocalVaultRepository::hasPendingLocalChanges()
{
    if (_storage.getBoolSync(pendingKey).value_or(false))
        co_return true;
    // A deletion waiting to be sent counts as a pending change even when the flag is false or was
    // never set.
    co_return !readSet(pendingDeletedKey).isEmpty();
}

QList<qint64> LocalVaultRepository::parseIdSet(const std::optional<QString>& text)
{
    return IdListJson::unique(IdListJson::read(text));
}

QList<qint64> LocalVaultRepository::readSet(const QString& key)
{
    return parseIdSet(_storage.getStringSync(key));
}

void LocalVaultRepository::writeSet(const QString& key, const QList<qint64>& ids)
{
    // Duplicates are removed here, so callers may append without looking first.
    _storage.setStringSync(key, IdListJson::write(IdListJson::unique(ids)));
}

QCoro::Task<QList<qint64>> LocalVaultRepository::readPendingDeletedIds()
{
    co_return readSet(pendingDeletedKey);
}

QCoro::Task<void> LocalVaultRepository::addPendingDeletedId(qint64 id)
{
    // Zero and negative ids are ignored. Adding 7 to [4,7] leaves [4,7], since writeSet keeps one
    // of each.
    if (id <= 0)
        co_return;
    QList<qint64> ids = readSet(pendingDeletedKey);
    ids.append(id);
    writeSet(pendingDeletedKey, ids);
}

QCoro::Task<void> LocalVaultRepository::clearPendingDeletedIds()
{
    _storage.removeSync(pendingDeletedKey);
    co_return;
}

QCoro::Task<void> LocalVaultRepository::saveSyncedServerIds(QList<qint64> ids)
{
    QList<qint64> positive;
    for (qint64 id : ids) {
        if (id > 0)
            positive.append(id);
    }
    // The list replaces the stored one; [5,-2,0,5] is saved as [5]. With no positive id an empty
    // list is stored and the key stays.
    writeSet(syncedIdsKey, positive);
    co_return;
}

QCoro::Task<QList<qint64>> LocalVaultRepository::readSyncedServerIds()
{
    co_return readSet(syncedIdsKey);
}

QCoro::Task<void> LocalVaultRepository::clearSyncedServerIds()
{
    _storage.removeSync(syncedIdsKey);
    co_return;
}

QCoro::Task<void> LocalVaultRepository::clearVault()
{
    // A key added at the top of the file must be added here too, or its value outlives the vault
    // it belongs to.
    for (const QString& key : {userKey, recordsKey, syncTimeKey, vaultVersionKey, pendingKey, pendingDeletedKey, syncedIdsKey})
        _storage.removeSync(key);
    co_return;
}

QCoro::Task<void> LocalVaultRepository::clearRecordsOnly()
{
    for (const QString& key : {recordsKey, pendingKey, pendingDeletedKey, syncedIdsKey})
        _storage.removeSync(key);
    co_return;
}
