#pragma once

#include "features/account/account_page_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppButton;
class CaptchaService;
class ChoiceChip;
class FormFieldBox;
class InlineMessage;
class OverlayHost;
class QLabel;
class QLineEdit;
class QStackedWidget;
class SecretLineEdit;
class SessionController;
class SignInOperations;
class SmsCodeFields;

// The two ways of signing in.
enum class LoginMode { password, sms };

// The page on which a user signs in to the server account, with an account and a password or
// with a mainland mobile number and an SMS code; from it the registration and password reset
// pages open, and "offline use" goes on without an account. The root view shows it as its
// first page while nobody is signed in and nothing is stored; pushed over another page (the
// home's offline banner, the settings) it has a back button and closes itself once somebody
// signed in. When another account signs in on a device that holds records it asks the
// switch-account question for the session.
class LoginScreen : public AccountPageFrame
{
    Q_OBJECT
public:
    // The screen takes the operations when they have no parent.
    // `captcha` is handed on to the SMS fields and to the register and reset pages.
    LoginScreen(SignInOperations* operations, CaptchaService& captcha, QWidget* parent = nullptr);
    ~LoginScreen() override;

    // The page over the session controller, ready to be a first page or to be pushed:
    //   AppNavigator::of(this)->push(LoginScreen::forSession(controller, captcha));
    static LoginScreen* forSession(SessionController& controller, CaptchaService& captcha);

    LoginMode mode() const { return _mode; }
    void setMode(LoginMode mode);
    // Pushed over another page (it has a back button and closes itself after a sign-in).
    bool canPop() const;

    QCoro::Task<void> _submitPasswordLogin();
    QCoro::Task<void> _submitSmsLogin();
    QCoro::Task<void> _openRegisterScreen();
    QCoro::Task<void> _openResetPasswordScreen();
    // The session's switch-account question. None (cancel the sign-in) when the page is gone
    // before it is answered: "false" would drop the local records without asking anybody.
    QCoro::Task<std::optional<bool>> _confirmSwitchAccount();
    QCoro::Task<void> _checkRescueBackupPrompt();

    void retranslate();

protected:
    void showEvent(QShowEvent* event) override;
    bool canGoBack() const override;
    void goBack() override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void build();
    void refresh();
    bool validatePasswordForm();
    // Gives the first field of the form shown the keys.
    void focusFirstField();
    void continueOffline();
    void popSelf();
    // The question as the session calls it: through a guard, since the page may be gone.
    std::function<QCoro::Task<std::optional<bool>>()> switchQuestion();
    static QCoro::Task<std::optional<bool>> askSwitch(QPointer<LoginScreen> page);

    QPointer<SignInOperations> _operations;
    CaptchaService& _captcha;
    LoginMode _mode = LoginMode::password;
    bool _rescueChecked = false;
    // A sign-in or a code request was started here: the session's failure text is this page's.
    bool _tried = false;

    ChoiceChip* _passwordTab;
    ChoiceChip* _smsTab;
    InlineMessage* _errorBanner;
    QStackedWidget* _forms;
    // Password form.
    QWidget* _passwordForm;
    QLineEdit* _account;
    FormFieldBox* _accountBox;
    SecretLineEdit* _password;
    FormFieldBox* _passwordBox;
    AppButton* _forgot;
    AppButton* _passwordSubmit;
    AppButton* _smsLink;
    // SMS form.
    QWidget* _smsForm;
    SmsCodeFields* _smsFields;
    AppButton* _smsSubmit;
    QLabel* _smsNotice;
    // Links.
    AppButton* _register;
    AppButton* _offline;
    // The open switch-account prompt, closed with the page.
    QPointer<QObject> _promptHost; // an OverlayHost; see the destructor
};
