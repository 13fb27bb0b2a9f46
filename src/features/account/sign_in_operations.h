#pragma once

#include "core/models/captcha_config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class RescuePromptOperations;

// The session operations and facts the sign-in, registration and password reset pages use.
// The session controller provides them; failures arrive as exceptions, and a server failure
// has also left its text in errorMessage() by then, which the pages show in their banner.
// changed() follows every change of the session.
class SignInOperations : public QObject
{
    Q_OBJECT
public:
    // Asked when another account signs in on a device that holds records: true merges them
    // into that account, false keeps that account's records only, none cancels the sign-in.
    using ConfirmSwitch = std::function<QCoro::Task<std::optional<bool>>()>;

    using QObject::QObject;

    virtual bool isBusy() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual bool isSignedIn() const = 0;
    // The last sign-in identifier, "" when none.
    virtual QString lastIdentifier() const = 0;
    // Decrypted records on this device.
    virtual int localRecordCount() const = 0;
    // Whole seconds left of the session's own resend cooldown for that phone (0: none).
    virtual int smsCooldownRemaining(const QString& phone) const = 0;

    virtual QCoro::Task<std::optional<CaptchaConfig>> getMobileCaptchaConfig() = 0;
    // purpose: "login", "register", "reset_password" or "change_password".
    virtual QCoro::Task<void> sendSmsCode(std::optional<QString> captchaResult, QString phone, QString purpose) = 0;
    virtual QCoro::Task<void> login(QString identifier, QString password, ConfirmSwitch confirmSwitch) = 0;
    virtual QCoro::Task<void> loginBySms(QString phone, QString code, ConfirmSwitch confirmSwitch) = 0;
    // Registration does not sign in.
    virtual QCoro::Task<void> registerByPhone(QString phone, QString code, QString password) = 0;
    // Signs in with the new password; another account than the last synchronised one is asked about.
    virtual QCoro::Task<void> resetPassword(QString phone, QString code, QString newPassword,
                                            ConfirmSwitch confirmSwitch) = 0;
    virtual void enterOfflineMode() = 0;

    // The cold-start rescue check; true when the rescue prompt is to be shown now.
    virtual QCoro::Task<bool> checkRescueBackup(std::function<bool()> stillShown)
    {
        Q_UNUSED(stillShown);
        co_return false;
    }
    // What the rescue prompt runs on; null where it is not offered.
    virtual RescuePromptOperations* rescuePromptOperations() { return nullptr; }

signals:
    void changed();
};
