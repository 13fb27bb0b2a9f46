#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class AppButton;
class CaptchaService;
class InlineMessage;
class NewPasswordFields;
class QLabel;
class SignInOperations;
class SmsCodeFields;

// Creates a server account from a mainland mobile number, an SMS code and a password. It is
// pushed over the sign-in page; registering does not sign in: after the success dialog the
// page closes and hands the number back through registered(). Leaving by the back button or
// the sign-in link gives nothing back.
class RegisterScreen : public QWidget
{
    Q_OBJECT
public:
    // The operations stay the caller's.
    RegisterScreen(SignInOperations* operations, CaptchaService& captcha, QWidget* parent = nullptr);

    QCoro::Task<void> _submitPhoneRegister();
    QCoro::Task<void> _showPhoneRegisterSuccessDialog(QString phone);
    SmsCodeFields* smsFields() const { return _smsFields; }

    void retranslate();

signals:
    // The registered number (trimmed), just before the page closes.
    void registered(const QString& phone);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    bool validate();
    void leave(std::optional<QString> phone);

    QPointer<SignInOperations> _operations;
    AppButton* _back;
    QLabel* _logo;
    QLabel* _title;
    QLabel* _slogan;
    InlineMessage* _errorBanner;
    SmsCodeFields* _smsFields;
    NewPasswordFields* _newPassword;
    AppButton* _submit;
    QLabel* _haveAccount;
    AppButton* _signIn;
};
