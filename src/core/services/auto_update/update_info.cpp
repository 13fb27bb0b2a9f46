/*
 * Turns the server's JSON answer into an UpdateInfo. Missing numbers become 0, missing version
 * names keep the struct's 1.0.0, and the optional texts stay unset, so callers can tell absent
 * from empty.
 */
#include "core/services/auto_update/update_info.h"

UpdateInfo UpdateInfo::fromJson(const Json& json)
{
    const JsonReader reader(json);
    UpdateInfo info;
    info.hasUpdate = reader.isTrue({"hasUpdate"});
    info.latestVersionName = reader.optString({"latestVersionName"}).value_or(info.latestVersionName);
    info.latestVersionCode = reader.optInt({"latestVersionCode"}).value_or(0);
    info.currentVersionName = reader.optString({"currentVersionName"}).value_or(info.currentVersionName);
    info.currentVersionCode = reader.optInt({"currentVersionCode"}).value_or(0);
    info.releaseNotes = reader.optString({"releaseNotes"}).value_or(QString());
    info.forceUpdate = reader.isTrue({"forceUpdate"});
    info.silentDownload = reader.isTrue({"silentDownload"});
    info.isStoreChannel = reader.isTrue({"isStoreChannel"});
    info.downloadUrl = reader.optString({"downloadUrl"});
    info.fileName = reader.optString({"fileName"}).value_or(QString());
    info.sha256 = reader.optString({"sha256"});
    info.sizeBytes = reader.optInt({"sizeBytes"}).value_or(0);
    info.storeUrl = reader.optString({"storeUrl"});
    info.releaseDate = reader.optString({"releaseDate"});
    return info;
}

// Works on a copy, so the original stays as it was. An empty optional clears the path instead of
// keeping the old one.
UpdateInfo UpdateInfo::copyWith(std::optional<QString> path) const
{
    UpdateInfo copy = *this;
    copy.localFilePath = std::move(path);
    return copy;
}
