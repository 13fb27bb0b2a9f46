#pragma once

#include <QString>

// Build settings: fixed at build time, there is no configuration file.
class AppConfig
{
public:
    static constexpr const char* versionName = "3.3.0";
    static constexpr int versionCode = 65;
    static constexpr const char* updateChannel = "official";

    // HTTPS address of the server API; empty means the app runs offline.
    static QString apiBaseUrl();
    static QString websiteUrl();
    static QString sentryDsn();
    static bool isSentryEnabled();
    static bool hasApiBaseUrl();

    // Fallback device identifiers, used only where no real identifier exists.
    static constexpr const char* deviceIdFallbackNoDataFolder = "vr-granite-moss-kettlehu-qx";
    static constexpr const char* deviceIdFallbackNoGuid = "pz-harbor-quill-nestmarker";
};
