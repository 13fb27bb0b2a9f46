#include "core/models/captcha_config.h"

CaptchaConfig CaptchaConfig::fromJson(const Json& object)
{
    const JsonReader r(object);
    // Provider settings the app does not use are still checked for their kind.
    for (const char* key : {"scene", "captchaId", "prefix", "sceneId", "region"})
        (void)r.optString({key});
    CaptchaConfig config;
    config.version = r.optTrimmed({"version"}, false).value_or(QStringLiteral("unknown"));
    config.verificationPagePath = r.optTrimmed({"verificationPagePath"}, false);
    return config;
}

bool CaptchaConfig::supportsWebViewFlow() const
{
    return version == QLatin1String("v2") && verificationPagePath && !verificationPagePath->isEmpty();
}
