#pragma once

#include <QByteArray>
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
    // The installed icon font that supplies the brand logos and generic symbols.
    static QString iconFontPath();
    static bool isSentryEnabled();

    // Constants that texts show: the maker's company names, website filing number and
    // support address, the examples in input hints, and the AI agent token prefix.
    static QString companyNameEn();
    static QString companyNameZh();
    static QString icpFilingNumber();
    static QString supportEmail();
    static QString exampleAccountEmail();
    static QString exampleLoginUrl();
    static QString agentTokenPrefix();
    // The one mobile number whose SMS codes are requested without a captcha.
    static QString testPhoneNumber();

    // Fallback device identifiers, used only where no real identifier exists.
    static constexpr const char* deviceIdFallbackNoDataFolder = "vr-granite-moss-kettlehu-qx";
    static constexpr const char* deviceIdFallbackNoGuid = "pz-harbor-quill-nestmarker";

    // Fixed inputs of the device-bound keys and the vault proofs (ASCII; see CMakeLists.txt).
    static QByteArray rescueKeySalt();
    static QString deviceIdFallback();
    static QByteArray vaultAuthHashLabel();
    static QByteArray recoveryAuthHashLabel();
    static QString deviceProtectionKeyLabel();
    static QString localDeviceKeyLabel();
    static QByteArray vaultV2DomainTag();
    static QByteArray vaultV2EncryptionLabel();
    static QByteArray vaultV2MacLabel();
    // Put in front of the MAC input of v3 backup files; existing backups rely on it.
    static QByteArray backupV3MacLabel();
    // True for the fallback identifiers of the library and the host: not this device's own.
    static bool isBuiltInDeviceId(const QString& id);
};
