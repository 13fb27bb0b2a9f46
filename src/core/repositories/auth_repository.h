#pragma once

#include "core/api/api_client.h"
#include "core/models/auth_user.h"
#include "core/models/captcha_config.h"
#include "core/models/captcha_validate.h"
#include "core/models/register_result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

// The server's account endpoints under "/api/auth/". Failures arrive as ApiException;
// identifiers, phones and codes are sent trimmed, passwords unchanged.
class AuthRepository
{
public:
    explicit AuthRepository(std::shared_ptr<ApiClient> client);

    // None when the answer's "data" is not an object.
    QCoro::Task<std::optional<AuthUser>> getCurrentUser();
    // The sign-in operations store the answer's token before reading the user.
    QCoro::Task<AuthUser> login(QString identifier, QString password);
    QCoro::Task<AuthUser> loginBySms(QString phone, QString code);
    // purpose: "login", "register", "reset_password" or "change_password".
    QCoro::Task<void> sendSmsCode(std::optional<CaptchaValidate> captcha, QString phone, QString purpose);
    QCoro::Task<std::optional<CaptchaConfig>> getCaptchaConfig();
    QCoro::Task<RegisterResult> registerByPhone(QString phone, QString code, QString password);
    QCoro::Task<AuthUser> resetPassword(QString phone, QString code, QString newPassword);
    QCoro::Task<void> changePassword(QString newPassword, std::optional<QString> oldPassword = std::nullopt,
                                     std::optional<QString> smsCode = std::nullopt);
    // Leaves the client without token and cookies once the server has deleted the account; a
    // refused deletion keeps them, since the account and its session are still there.
    QCoro::Task<void> deleteAccount(QString password);
    // Always leaves the client without token and cookies, even when the server cannot be
    // reached; a failure of the request is passed on afterwards.
    QCoro::Task<void> logout();

private:
    QCoro::Task<AuthUser> readSignIn(Json answer, const char* invalidMessage, const char* missingUserMessage);
    QCoro::Task<void> postThenClearSession(QString path, std::optional<Json> body);

    std::shared_ptr<ApiClient> _client;
};
