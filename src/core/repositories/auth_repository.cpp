/*
 * Sends account requests through one shared ApiClient and turns the answers into model objects. An
 * operation builds its JSON body, if it has one, awaits the request and, where the answer matters,
 * takes the payload out with JsonReader::dataOf. Both logins and the password reset end in
 * readSignIn, which hands the token to the client before it reads the user. Logout and account
 * deletion clear the client's session, so the session state lives in the client and not here.
 */
#include "core/repositories/auth_repository.h"

#include "config/app_config.h"
#include "core/api/api_exception.h"
#include "core/utils/platform_utils.h"

#include <exception>

namespace {

// Json holds std::string, so Qt text is converted before it goes into a body.
std::string str(const QString& text)
{
    return JsonReader::toStd(text);
}

} // namespace

AuthRepository::AuthRepository(std::shared_ptr<ApiClient> client) : _client(std::move(client)) {}

QCoro::Task<std::optional<AuthUser>> AuthRepository::getCurrentUser()
{
    // The answer stays in a local because data points into it until fromJson has read it.
    const Json answer = co_await _client->get(QStringLiteral("/api/auth/me"));
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        co_return std::nullopt;
    co_return AuthUser::fromJson(*data);
}

// The answer is taken by value, so it lives in the coroutine while data and user point into it,
// also across the wait for setAuthToken.
QCoro::Task<AuthUser> AuthRepository::readSignIn(Json answer, const char* invalidMessage, const char* missingUserMessage)
{
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        throw ApiException(QString::fromLatin1(invalidMessage));
    const auto token = data->find("token");
    // A token that is missing, not text or only blanks is passed over: setAuthToken is not called,
    // and the user is still read.
    if (token != data->end() && token->is_string()) {
        const QString trimmed = JsonReader::toQString(*token).trimmed();
        // Stored before the user is read: the sign-in stands even if the user is missing.
        if (!trimmed.isEmpty())
            co_await _client->setAuthToken(trimmed);
    }
    const auto user = data->find("user");
    if (user == data->end() || !user->is_object())
        throw ApiException(QString::fromLatin1(missingUserMessage));
    co_return AuthUser::fromJson(*user);
}

QCoro::Task<AuthUser> AuthRepository::login(QString identifier, QString password)
{
    Json body = Json::object();
    body["identifier"] = str(identifier.trimmed());
    body["password"] = str(password);
    const Json answer = co_await _client->post(QStringLiteral("/api/auth/login"), body);
    // An answer without a data object throws the first message. A data object with a token but no
    // user throws the second, and by then the token is already stored.
    co_return co_await readSignIn(answer, "Invalid login response", "Missing user payload in login response");
}

QCoro::Task<AuthUser> AuthRepository::loginBySms(QString phone, QString code)
{
    Json body = Json::object();
    body["phone"] = str(phone.trimmed());
    body["code"] = str(code.trimmed());
    const Json answer = co_await _client->post(QStringLiteral("/api/auth/sms/login"), body);
    co_return co_await readSignIn(answer, "Invalid SMS login response", "Missing user payload in SMS login response");
}

QCoro::Task<void> AuthRepository::sendSmsCode(std::optional<CaptchaValidate> captcha, QString phone, QString purpose)
{
    Json body = Json::object();
    body["phone"] = str(phone.trimmed());
    // Without a captcha the key is still sent, as null, unlike the optional fields of
    // changePassword, which are left out.
    body["captcha"] = captcha ? captcha->toJson() : Json(nullptr);
    body["captchaScene"] = "mobile";
    body["purpose"] = str(purpose);
    body["platform"] = str(PlatformUtils::platformName());
    body["appVersion"] = AppConfig::versionName;
    co_await _client->post(QStringLiteral("/api/auth/sms/send"), body);
}

QCoro::Task<std::optional<CaptchaConfig>> AuthRepository::getCaptchaConfig()
{
    const Json answer = co_await _client->get(QStringLiteral("/api/auth/captcha/config?scene=mobile"));
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        co_return std::nullopt;
    co_return CaptchaConfig::fromJson(*data);
}

QCoro::Task<RegisterResult> AuthRepository::registerByPhone(QString phone, QString code, QString password)
{
    Json body = Json::object();
    body["phone"] = str(phone.trimmed());
    body["code"] = str(code.trimmed());
    body["password"] = str(password);
    const Json answer = co_await _client->post(QStringLiteral("/api/auth/sms/register"), body);
    // Does not go through readSignIn: no token is stored here, and a missing data object is an
    // error instead of an empty result.
    const Json* data = JsonReader::dataOf(answer);
    if (!data || !data->is_object())
        throw ApiException(QStringLiteral("Invalid SMS registration response"));
    co_return RegisterResult::fromJson(*data);
}

QCoro::Task<AuthUser> AuthRepository::resetPassword(QString phone, QString code, QString newPassword)
{
    Json body = Json::object();
    body["phone"] = str(phone.trimmed());
    body["code"] = str(code.trimmed());
    body["newPassword"] = str(newPassword);
    const Json answer = co_await _client->post(QStringLiteral("/api/auth/password/reset"), body);
    co_return co_await readSignIn(answer, "Invalid reset password response",
                                  "Missing user payload in reset password response");
}

QCoro::Task<void> AuthRepository::changePassword(QString newPassword, std::optional<QString> oldPassword,
                                                 std::optional<QString> smsCode)
{
    Json body = Json::object();
    // An absent and an empty value count the same: the key is left out of the body.
    if (oldPassword && !oldPassword->isEmpty())
        body["oldPassword"] = str(*oldPassword);
    if (smsCode && !smsCode->isEmpty())
        body["smsCode"] = str(*smsCode);
    body["newPassword"] = str(newPassword);
    co_await _client->post(QStringLiteral("/api/auth/password/change"), body);
}

QCoro::Task<void> AuthRepository::postThenClearSession(QString path, std::optional<Json> body)
{
    std::exception_ptr failure;
    try {
        co_await _client->post(path, std::move(body));
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the failure is kept here and thrown
        // again after clearSession has run.
        failure = std::current_exception();
    }
    co_await _client->clearSession();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AuthRepository::deleteAccount(QString password)
{
    Json body = Json::object();
    body["password"] = str(password);
    // A failed post throws out of the coroutine at this point, so clearSession is reached only
    // after the request has succeeded.
    co_await _client->post(QStringLiteral("/api/auth/account/delete"), std::move(body));
    co_await _client->clearSession();
}

QCoro::Task<void> AuthRepository::logout()
{
    co_await postThenClearSession(QStringLiteral("/api/auth/logout"), std::nullopt);
}
