#pragma once

#include "features/account/account_page_frame.h"
#include "features/account/sign_in_operations.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class CaptchaService;

// Sets a new login password for the account of a mainland mobile number, proven by an SMS
// code, and signs the user in with it. Pushed over the sign-in page with its account text as
// the first phone; after a reset the page closes and hands the number back through
// resetDone(). A reset into another account than the last synchronised one asks the same
// switch-account question as the sign-in page.
class ResetPasswordScreen : public AccountPageFrame
{
    Q_OBJECT
public:
    // The operations stay the caller's.
    ResetPasswordScreen(SignInOperations* operations, CaptchaService& captcha, QString initialPhone,
                        SignInOperations::ConfirmSwitch confirmSwitch, QWidget* parent = nullptr);

    QCoro::Task<void> _submitResetPassword();

    void retranslate();

signals:
    void resetDone(const QString& phone);

protected:
    void goBack() override;

private:
    void refresh();
    void leave(std::optional<QString> phone);

    QPointer<SignInOperations> _operations;
    SignInOperations::ConfirmSwitch _confirmSwitch;
};
