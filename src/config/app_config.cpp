/*
 * Hands the settings fixed at build time to the rest of the program as Qt strings and byte arrays.
 * The two server addresses and the Sentry DSN are trimmed, so a setting of spaces counts as empty;
 * the other values are passed on exactly as set. Nothing here keeps state, so calls need no order.
 */
#include "config/app_config.h"

#include "build_settings.h"

QString AppConfig::apiBaseUrl()
{
    return QString::fromUtf8(QD_BUILD_API_BASE_URL).trimmed();
}

QString AppConfig::websiteUrl()
{
    return QString::fromUtf8(QD_BUILD_WEBSITE_URL).trimmed();
}

QString AppConfig::sentryDsn()
{
    return QString::fromUtf8(QD_BUILD_SENTRY_DSN).trimmed();
}

QString AppConfig::iconFontPath()
{
    return QString::fromUtf8(QD_BUILD_ICON_FONT_PATH);
}

bool AppConfig::isSentryEnabled()
{
    // Follows the trimmed DSN: an empty or all-space setting leaves Sentry off, with no separate
    // switch.
    return !sentryDsn().isEmpty();
}

QByteArray AppConfig::rescueKeySalt()
{
    // The literal macro takes its length at compile time, so this setting has to be a string
    // literal. It is not trimmed: a changed space is a changed value.
    return QByteArrayLiteral(QD_BUILD_RESCUE_KEY_SALT);
}

QString AppConfig::deviceIdFallback()
{
    return QStringLiteral(QD_BUILD_DEVICE_ID_FALLBACK);
}

QByteArray AppConfig::vaultAuthHashLabel()
{
    return QByteArrayLiteral(QD_BUILD_VAULT_AUTH_HASH_LABEL);
}

QByteArray AppConfig::recoveryAuthHashLabel()
{
    return QByteArrayLiteral(QD_BUILD_RECOVERY_AUTH_HASH_LABEL);
}

QString AppConfig::deviceProtectionKeyLabel()
{
    return QStringLiteral(QD_BUILD_DEVICE_PROTECTION_KEY_LABEL);
}

QString AppConfig::localDeviceKeyLabel()
{
    return QStringLiteral(QD_BUILD_LOCAL_DEVICE_KEY_LABEL);
}

QByteArray AppConfig::vaultV2DomainTag()
{
    return QByteArrayLiteral(QD_BUILD_VAULT_V2_DOMAIN_TAG);
}

QByteArray AppConfig::vaultV2EncryptionLabel()
{
    return QByteArrayLiteral(QD_BUILD_VAULT_V2_ENC_LABEL);
}

QByteArray AppConfig::vaultV2MacLabel()
{
    return QByteArrayLiteral(QD_BUILD_VAULT_V2_MAC_LABEL);
}

QByteArray AppConfig::backupV3MacLabel()
{
    return QByteArrayLiteral(QD_BUILD_BACKUP_V3_MAC_LABEL);
}

bool AppConfig::isBuiltInDeviceId(const QString& id)
{
    // An exact, case-sensitive match against the build setting and the two constants in the
    // header. A further fallback identifier has to be added here too, or it would pass for a
    // device's own.
    return id == deviceIdFallback() || id == QLatin1String(deviceIdFallbackNoDataFolder)
        || id == QLatin1String(deviceIdFallbackNoGuid);
}

QString AppConfig::companyNameEn()
{
    return QString::fromUtf8(QD_BUILD_COMPANY_NAME_EN);
}

QString AppConfig::companyNameZh()
{
    return QString::fromUtf8(QD_BUILD_COMPANY_NAME_ZH);
}

QString AppConfig::icpFilingNumber()
{
    return QString::fromUtf8(QD_BUILD_ICP_FILING_NUMBER);
}

QString AppConfig::supportEmail()
{
    return QString::fromUtf8(QD_BUILD_SUPPORT_EMAIL);
}

QString AppConfig::exampleAccountEmail()
{
    return QString::fromUtf8(QD_BUILD_EXAMPLE_ACCOUNT_EMAIL);
}

QString AppConfig::exampleLoginUrl()
{
    return QString::fromUtf8(QD_BUILD_EXAMPLE_LOGIN_URL);
}

QString AppConfig::agentTokenPrefix()
{
    return QString::fromUtf8(QD_BUILD_AGENT_TOKEN_PREFIX);
}

QString AppConfig::testPhoneNumber()
{
    return QStringLiteral(QD_BUILD_TEST_PHONE_NUMBER);
}
