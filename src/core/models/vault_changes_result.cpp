/*
 * Builds the result of a changes request from JSON, leaving a list empty when its key is missing
 * or holds no array.
 */
#include "core/models/vault_changes_result.h"

VaultChangesResult VaultChangesResult::fromJson(const Json& object)
{
    const JsonReader reader(object);
    VaultChangesResult result;
    const auto recordsIt = object.find("records");
    if (recordsIt != object.end() && recordsIt->is_array()) {
        for (const Json& element : *recordsIt) {
            if (element.is_object())
                result.records.append(TotpRecord::fromJson(element));
        }
    }
    const auto deletedIt = object.find("deletedIds");
    if (deletedIt != object.end() && deletedIt->is_array()) {
        for (const Json& element : *deletedIt) {
            // Ids pass through double, which is exact for whole numbers up to 2^53; an id sent as
            // text is skipped.
            if (element.is_number())
                result.deletedIds.append(JsonReader::truncate(element.get<double>()));
        }
    }
    result.isFullSnapshot = reader.isTrue({"isFullSnapshot"});
    result.latestSyncVersion = reader.optInt({"latestSyncVersion"}).value_or(0);
    return result;
}
