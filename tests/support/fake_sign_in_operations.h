#pragma once

#include "core/api/api_exception.h"
#include "features/account/sign_in_operations.h"

#include <QList>
#include <QStringList>

// The sign-in pages' operations without a session: records every call, answers what the test
// set, and keeps the last switch-account question so a test can ask it later.
class FakeSignInOperations : public SignInOperations
{
public:
    struct SmsSend
    {
        std::optional<QString> captcha;
        QString phone;
        QString purpose;
    };

    bool busy = false;
    std::optional<QString> error;
    bool signedIn = false;
    QString remembered;
    int records = 0;
    // Seconds the session's cooldown reports for any phone.
    int sessionCooldown = 0;
    std::optional<CaptchaConfig> captchaConfig;
    // A failure text for the next call of that kind (it also lands in `error`, as the session does).
    std::optional<QString> failSend;
    std::optional<QString> failSignIn;
    // Whether a sign-in asks the switch question (and then follows its answer).
    bool askSwitch = false;
    std::optional<std::optional<bool>> switchAnswer;

    QList<SmsSend> sends;
    int captchaConfigRequests = 0;
    QStringList calls;
    ConfirmSwitch lastConfirmSwitch;

    bool isBusy() const override { return busy; }
    std::optional<QString> errorMessage() const override { return error; }
    bool isSignedIn() const override { return signedIn; }
    QString lastIdentifier() const override { return remembered; }
    int localRecordCount() const override { return records; }
    int smsCooldownRemaining(const QString&) const override { return sessionCooldown; }

    QCoro::Task<std::optional<CaptchaConfig>> getMobileCaptchaConfig() override
    {
        ++captchaConfigRequests;
        co_return std::optional<CaptchaConfig>(captchaConfig); // a copy, not the member moved out
    }
    QCoro::Task<void> sendSmsCode(std::optional<QString> captcha, QString phone, QString purpose) override
    {
        sends.append({captcha, phone, purpose});
        auto task = fail(failSend);
        co_await std::move(task);
    }
    QCoro::Task<void> login(QString identifier, QString password, ConfirmSwitch confirmSwitch) override
    {
        calls << QStringLiteral("login|") + identifier + QLatin1Char('|') + password;
        auto task = signIn(std::move(confirmSwitch));
        co_await std::move(task);
    }
    QCoro::Task<void> loginBySms(QString phone, QString code, ConfirmSwitch confirmSwitch) override
    {
        calls << QStringLiteral("sms|") + phone + QLatin1Char('|') + code;
        auto task = signIn(std::move(confirmSwitch));
        co_await std::move(task);
    }
    QCoro::Task<void> registerByPhone(QString phone, QString code, QString password) override
    {
        calls << QStringLiteral("register|") + phone + QLatin1Char('|') + code + QLatin1Char('|') + password;
        auto task = fail(failSignIn);
        co_await std::move(task);
    }
    QCoro::Task<void> resetPassword(QString phone, QString code, QString newPassword,
                                    ConfirmSwitch confirmSwitch) override
    {
        calls << QStringLiteral("reset|") + phone + QLatin1Char('|') + code + QLatin1Char('|') + newPassword;
        auto task = signIn(std::move(confirmSwitch));
        co_await std::move(task);
    }
    void enterOfflineMode() override
    {
        calls << QStringLiteral("offline");
        emit changed();
    }

private:
    QCoro::Task<void> fail(std::optional<QString> text)
    {
        if (!text)
            co_return;
        error = *text;
        failSend.reset();
        failSignIn.reset();
        emit changed();
        throw ApiException(*text);
    }
    QCoro::Task<void> signIn(ConfirmSwitch confirmSwitch)
    {
        lastConfirmSwitch = confirmSwitch;
        auto task = fail(failSignIn);
        co_await std::move(task);
        if (askSwitch && confirmSwitch) {
            auto ask = confirmSwitch();
            switchAnswer = co_await std::move(ask);
            if (!*switchAnswer)
                co_return;
        }
        signedIn = true;
        emit changed();
    }
};
