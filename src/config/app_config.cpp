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

bool AppConfig::isSentryEnabled()
{
    return !sentryDsn().isEmpty();
}

bool AppConfig::hasApiBaseUrl()
{
    return !apiBaseUrl().isEmpty();
}
