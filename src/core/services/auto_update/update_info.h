#pragma once

#include "core/utils/json_reader.h"

#include <QString>
#include <optional>

// The server's answer to the update check. Read strictly: a text must be a JSON string or
// null and a number a JSON number or null, else the read fails (FormatException).
struct UpdateInfo
{
    bool hasUpdate = false;
    QString latestVersionName = QStringLiteral("1.0.0");
    qint64 latestVersionCode = 0;
    QString currentVersionName = QStringLiteral("1.0.0");
    qint64 currentVersionCode = 0;
    QString releaseNotes;
    bool forceUpdate = false;
    bool silentDownload = false;
    bool isStoreChannel = false;
    std::optional<QString> downloadUrl;
    QString fileName;
    std::optional<QString> sha256;
    qint64 sizeBytes = 0;
    std::optional<QString> storeUrl;
    std::optional<QString> releaseDate;
    // The verified installer on disk.
    std::optional<QString> localFilePath;

    static UpdateInfo fromJson(const Json& json);
    UpdateInfo copyWith(std::optional<QString> localFilePath) const;
};
