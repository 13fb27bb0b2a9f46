#pragma once

#include "core/utils/json_reader.h"

#include <QString>
#include <optional>

// The server's captcha set-up for the SMS flows. Immutable value.
class CaptchaConfig
{
public:
    // "unknown" when the server gives none.
    QString version = QStringLiteral("unknown");
    // Path of the captcha page on the website.
    std::optional<QString> verificationPagePath;

    // Every provider setting must be text or null; another kind throws FormatException.
    static CaptchaConfig fromJson(const Json& object);
    bool supportsWebViewFlow() const;
};
