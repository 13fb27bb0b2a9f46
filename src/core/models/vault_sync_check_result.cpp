/*
 * Turns the answer of the sync check into a value, back into JSON, and into one line of text.
 * fromJson and toJson use the same four keys, so a key renamed in one must be renamed in the
 * other.
 */
#include "core/models/vault_sync_check_result.h"

#include <QStringList>

VaultSyncCheckResult VaultSyncCheckResult::fromJson(const Json& object)
{
    const JsonReader r(object);
    VaultSyncCheckResult result;
    // A missing "deletedIds", or one that is not an array, leaves the list empty instead of
    // failing the whole answer.
    if (const Json* ids = r.find({"deletedIds"}); ids && ids->is_array()) {
        for (const Json& id : *ids) {
            // Elements that are not numbers are skipped: [7, "8", 9] gives 7 and 9.
            if (id.is_number())
                result.deletedIds.append(JsonReader::parseId(id));
        }
    }
    result.hasUpdates = r.isTrue({"hasUpdates"});
    result.vaultUpdatedAt = r.integer({"vaultUpdatedAt"}, 0);
    result.totalRecords = r.integer({"totalRecords"}, 0);
    return result;
}

Json VaultSyncCheckResult::toJson() const
{
    Json json = Json::object();
    json["hasUpdates"] = hasUpdates;
    json["vaultUpdatedAt"] = vaultUpdatedAt;
    json["totalRecords"] = totalRecords;
    Json ids = Json::array();
    for (const qint64 id : deletedIds)
        ids.push_back(id);
    json["deletedIds"] = std::move(ids);
    return json;
}

QString VaultSyncCheckResult::toString() const
{
    QStringList ids;
    for (const qint64 id : deletedIds)
        ids.append(QString::number(id));
    return QStringLiteral("VaultSyncCheckResult(hasUpdates: ") + (hasUpdates ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(", vaultUpdatedAt: ") + QString::number(vaultUpdatedAt) + QStringLiteral(", totalRecords: ")
        + QString::number(totalRecords) + QStringLiteral(", deletedIds: [") + ids.join(QStringLiteral(", ")) + QStringLiteral("])");
}
