/*
 * Builds the JSON object that carries a captcha result, choosing its form by whether the single
 * value is non-blank.
 */
#include "core/models/captcha_validate.h"

Json CaptchaValidate::toJson() const
{
    const QString verify = captchaVerifyParam.trimmed();
    if (!verify.isEmpty())
        return Json{{"captchaVerifyParam", JsonReader::toStd(verify)}};
    Json object = Json::object();
    // An absent value is written as null, so the four keys are always present.
    object["lot_number"] = lotNumber.value_or(Json(nullptr));
    object["captcha_output"] = captchaOutput.value_or(Json(nullptr));
    object["pass_token"] = passToken.value_or(Json(nullptr));
    object["gen_time"] = genTime.value_or(Json(nullptr));
    return object;
}
