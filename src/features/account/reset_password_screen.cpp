/*
 * Sets a new password for a mobile number and, when that ends with somebody signed in, closes the
 * page and reports the number. The flow is that of an account form: the constructor wires the
 * widgets, _submitResetPassword() validates and waits for the operations, and refresh() follows
 * their changed signal. Success takes more than the absence of an exception: the signed-in state
 * is checked after the wait. leave() is the common way out, with a number only after success.
 */
#include "features/account/reset_password_screen.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/account/new_password_fields.h"
#include "features/account/sign_in_operations.h"
#include "features/account/sms_code_fields.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/retranslate_hook.h"

#include <QLineEdit>

// `confirmSwitch` is stored, not used at once: each submission passes it to resetPassword(), so it
// must stay callable for as long as the page can submit.
ResetPasswordScreen::ResetPasswordScreen(SignInOperations* operations, CaptchaService& captcha, QString initialPhone,
                                         SignInOperations::ConfirmSwitch confirmSwitch, QWidget* parent)
    : AccountPageFrame({.page = QStringLiteral("reset_password_screen"),
                        .appBar = QStringLiteral("reset_app_bar"),
                        .back = QStringLiteral("reset_back_button"),
                        .logo = QString(),
                        .title = QStringLiteral("reset_title"),
                        .subtitle = QStringLiteral("reset_subtitle")},
                       parent),
      _operations(operations), _confirmSwitch(std::move(confirmSwitch))
{
    addErrorBanner(QStringLiteral("reset_error_banner"));
    auto* smsFields = new SmsCodeFields(_operations, captcha, QStringLiteral("reset_password"), QStringLiteral("reset"), this);
    auto* newPassword = new NewPasswordFields(QStringLiteral("input_reset_new_password"),
                                         QStringLiteral("input_reset_confirm_password"));
    AppButton* submit = submitButton(QStringLiteral("btn_reset_submit"));
    AppButton* signIn = addPhonePasswordForm(smsFields, newPassword, submit, QStringLiteral("btn_reset_sign_in_link"));
    // The form is as wide as the window allows: the number's hint has room, and the send
    // button's countdown does not move the fields.
    placeColumn(QMargins(20, 8, 20, 24), true);

    connect(signIn, &QPushButton::clicked, this, [this] { leave(std::nullopt); });
    connect(newPassword, &NewPasswordFields::submitted, this, [this] { _submitResetPassword(); });
    connect(submit, &QPushButton::clicked, this, [this] { _submitResetPassword(); });
    if (_operations)
        connect(_operations, &SignInOperations::changed, this, &ResetPasswordScreen::refresh);

    // A number of blanks only is treated as none, and the field then keeps its placeholder. A
    // number with a blank at either end is filled in without it.
    const QString first = initialPhone.trimmed();
    if (!first.isEmpty())
        smsFields->phoneEdit()->setText(first);
    RetranslateHook::install(this);
}

void ResetPasswordScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    backButton()->setToolTip(texts.returnToLogin());
    backButton()->setAccessibleName(texts.returnToLogin());
    setHeader(AppIcon::Key, 64, 22, texts.resetPasswordTitle(), texts.resetPasswordSubtitle());
    newPasswordFields()->setTexts(texts.newPassword(), texts.confirmPassword(), texts.passwordTooShortError());
    formSubmitButton()->setFont(AppFonts::ui(16, QFont::Bold));
    setLinkRow(texts.alreadyHaveAccount().trimmed(), texts.loginNow());
    smsFields()->retranslate();
    refresh();
}

// The busy caption speaks of signing in because a successful reset also signs the user in. Without
// operations the page shows as idle and without an error.
void ResetPasswordScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool busy = _operations && _operations->isBusy();
    showFormState(_operations ? _operations->errorMessage() : std::nullopt, busy,
                  busy ? texts.signingIn() : texts.submitResetPassword());
}

// Does nothing while another request runs or when the form has an error. After the wait both the
// page and the operations are tested again, since either may have been destroyed meanwhile.
QCoro::Task<void> ResetPasswordScreen::_submitResetPassword()
{
    if (!_operations || _operations->isBusy() || !validatePhonePasswordForm())
        co_return;
    QPointer<ResetPasswordScreen> self(this);
    const QString phone = smsFields()->phoneEdit()->text().trimmed();
    try {
        // The new password goes as typed.
        auto task = _operations->resetPassword(phone, smsFields()->codeEdit()->text().trimmed(),
                                               newPasswordFields()->password(), _confirmSwitch);
        // Neither catch nor the code after it may touch a member before `self` is tested; the
        // catch branch therefore just returns.
        co_await std::move(task);
    } catch (...) {
        // The banner shows the session's failure text.
        co_return;
    }
    // A cancelled switch-account question signs nobody in: the page stays.
    if (!self || !_operations || !_operations->isSignedIn())
        co_return;
    // Shown before leave(), while this page is still on the navigator and can serve as the toast's
    // context.
    AppToast::showSuccess(this, AppLocalizations::of(this).passwordResetSuccess());
    leave(phone);
}

void ResetPasswordScreen::goBack()
{
    // Without a number leave() only pops the page, so resetDone() is not sent.
    leave(std::nullopt);
}

// Pops first and signals afterwards, the reverse of RegisterScreen::leave(): when resetDone()
// arrives, the page below is no longer covered by this one. The signal needs a living sender, so
// `self` is tested after the pop, and the page must outlive pop() for the number to get out.
void ResetPasswordScreen::leave(std::optional<QString> phone)
{
    QPointer<ResetPasswordScreen> self(this);
    // If another page lies on top, nothing is popped, but a number is still reported.
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
    // The sign-in page below closes too when it was pushed over another page.
    if (phone && self)
        emit resetDone(*phone);
}
