#pragma once

#include "features/account/account_page_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class CaptchaService;
class SignInOperations;

// Creates a server account from a mainland mobile number, an SMS code and a password. It is
// pushed over the sign-in page; registering does not sign in: after the success dialog the
// page closes and hands the number back through registered(). Leaving by the back button or
// the sign-in link gives nothing back.
class RegisterScreen : public AccountPageFrame
{
    Q_OBJECT
public:
    // The operations stay the caller's.
    RegisterScreen(SignInOperations* operations, CaptchaService& captcha, QWidget* parent = nullptr);

    QCoro::Task<void> _submitPhoneRegister();
    QCoro::Task<void> _showPhoneRegisterSuccessDialog(QString phone);

    void retranslate();

signals:
    // The registered number (trimmed), just before the page closes.
    void registered(const QString& phone);

protected:
    void goBack() override;

private:
    void refresh();
    void leave(std::optional<QString> phone);

    QPointer<SignInOperations> _operations;
};
