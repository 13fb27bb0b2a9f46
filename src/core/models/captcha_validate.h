#pragma once

#include "core/utils/json_reader.h"

#include <QString>
#include <optional>

// A captcha result carried into the SMS request: either the single verification value of a
// provider that answers with one text, or the four values of one that answers with several.
class CaptchaValidate
{
public:
    std::optional<Json> lotNumber;
    std::optional<Json> captchaOutput;
    std::optional<Json> passToken;
    std::optional<Json> genTime;
    QString captchaVerifyParam;

    // {"captchaVerifyParam": trimmed} when that is non-blank, else the four-key form.
    Json toJson() const;
};
