/*
 * Registers a mobile number, shows a success dialog and closes the page with that number.
 * _submitPhoneRegister() drives these steps, while the changed signal of the operations drives
 * refresh(), which redraws the banner and the submit button. The form widgets are built here,
 * handed to the base frame and reached later through its accessors. The back button, the sign-in
 * link and the end of the dialog all lead to leave(). The page may be destroyed during a wait, so
 * the coroutines hold a QPointer to it.
 */
#include "features/account/register_screen.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/account/new_password_fields.h"
#include "features/account/sign_in_operations.h"
#include "features/account/sms_code_fields.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// "Registration Successful": only its button closes it.
class RegisterSuccessDialog : public DialogCard
{
public:
    // The number is stored because the message is built from it again each time the hook's
    // function runs.
    explicit RegisterSuccessDialog(QString phone) : _phone(std::move(phone)), _message(new ParagraphLabel(1.45))
    {
        setObjectName(QStringLiteral("register_success_dialog"));
        setMaximumWidth(380);
        setHeaderIcon(AppIcon::CheckCircle);
        _message->setObjectName(QStringLiteral("register_success_message"));
        body()->addWidget(_message);
        _go = new AppButton(AppButton::Variant::Primary);
        _go->setObjectName(QStringLiteral("btn_register_go_to_login"));
        _go->setMinimumHeight(44);
        setButtonsFill(true);
        addButton(_go);
        // The value true carries no meaning for the page, which waits only for the layer to end.
        connect(_go, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
        RetranslateHook::install(this, [this] {
            const AppLocalizations texts = AppLocalizations::of(this);
            setTitle(texts.registerSuccess());
            _message->setFont(AppFonts::ui(14));
            _message->setParagraph(texts.registerSuccessMsg(_phone));
            _go->setFont(AppFonts::ui(15, QFont::Bold));
            _go->setLabel(texts.goToLogin());
        });
    }

private:
    QString _phone;
    ParagraphLabel* _message;
    AppButton* _go = nullptr;
};

} // namespace

RegisterScreen::RegisterScreen(SignInOperations* operations, CaptchaService& captcha, QWidget* parent)
    : AccountPageFrame({.page = QStringLiteral("register_screen"),
                        .appBar = QStringLiteral("register_app_bar"),
                        .back = QStringLiteral("register_back_button"),
                        .logo = QString(),
                        .title = QStringLiteral("register_title"),
                        .subtitle = QStringLiteral("register_slogan")},
                       parent),
      _operations(operations)
{
    addErrorBanner(QStringLiteral("register_error_banner"));
    auto* smsFields = new SmsCodeFields(_operations, captcha, QStringLiteral("register"), QStringLiteral("register"), this);
    // Chooses the text for a captcha that cannot be used: no configuration at all, version "v1",
    // or any other configuration. The language is read when the function is called, not when it is
    // set. It captures nothing, so it does not depend on the page being alive.
    smsFields->sequence()->setUnusableCaptchaText([](const std::optional<CaptchaConfig>& config) {
        const bool zh = AppLocaleState::isZh();
        if (!config)
            return SmsCodeSequence::missingCaptchaConfigText(zh);
        if (config->version == QStringLiteral("v1"))
            return AppLocalizations::inSessionLanguage(zh).captchaNotUpgraded();
        return SmsCodeSequence::misconfiguredCaptchaText(zh);
    });
    auto* newPassword = new NewPasswordFields(QStringLiteral("input_register_password"),
                                         QStringLiteral("input_register_confirm_password"));
    AppButton* submit = submitButton(QStringLiteral("btn_register_submit"));
    AppButton* signIn =
        addPhonePasswordForm(smsFields, newPassword, submit, QStringLiteral("btn_register_sign_in_link"));
    // The form is as wide as the window allows: the number's hint has room, and the send
    // button's countdown does not move the fields.
    placeColumn(QMargins(20, 8, 20, 24), true);

    connect(signIn, &QPushButton::clicked, this, [this] { leave(std::nullopt); });
    // Enter in the second password field and a click on the button start the same coroutine; the
    // busy check in it turns away a second start. The returned task is dropped here, and a QCoro
    // coroutine runs on without it.
    connect(newPassword, &NewPasswordFields::submitted, this, [this] { _submitPhoneRegister(); });
    connect(submit, &QPushButton::clicked, this, [this] { _submitPhoneRegister(); });
    if (_operations)
        connect(_operations, &SignInOperations::changed, this, &RegisterScreen::refresh);
    // Installed after the form is in the frame, because retranslate() reaches the fields and the
    // button through the frame's accessors.
    RetranslateHook::install(this);
}

void RegisterScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    backButton()->setToolTip(texts.returnToLogin());
    backButton()->setAccessibleName(texts.returnToLogin());
    setHeader(AppIcon::Person, 64, 22, texts.phoneRegisterTitle(), texts.joinQuendrelSlogan());
    newPasswordFields()->setTexts(texts.setPassword(), texts.confirmPasswordLabel(), texts.passwordMinLength6());
    formSubmitButton()->setFont(AppFonts::ui(16, QFont::Bold));
    setLinkRow(texts.alreadyHaveAccount().trimmed(), texts.signInNow().trimmed());
    smsFields()->retranslate();
    // The submit button's caption depends on the busy state, so refresh() sets it in the new
    // language.
    refresh();
}

// Reads its state from the operations each time and keeps none of its own. If they are gone, the
// page shows as idle, with no error and the "register now" caption.
void RegisterScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool busy = _operations && _operations->isBusy();
    showFormState(_operations ? _operations->errorMessage() : std::nullopt, busy,
                  busy ? texts.registering() : texts.registerNow());
}

QCoro::Task<void> RegisterScreen::_submitPhoneRegister()
{
    // The order matters: while a request runs, the form is not validated again, so its field
    // errors stay as they are.
    if (!_operations || _operations->isBusy() || !validatePhonePasswordForm())
        co_return;
    QPointer<RegisterScreen> self(this);
    // Read before the wait, because the field can be edited or destroyed meanwhile. The request,
    // the dialog and registered() thus all get the same trimmed number. The code is trimmed too,
    // but the password goes as typed.
    const QString phone = smsFields()->phoneEdit()->text().trimmed();
    // A failure has to end in this coroutine, since the lambdas that start it drop the task and
    // could not catch anything.
    try {
        auto task =
            _operations->registerByPhone(phone, smsFields()->codeEdit()->text().trimmed(), newPasswordFields()->password());
        co_await std::move(task);
    } catch (...) {
        // The banner shows the session's failure text.
        co_return;
    }
    if (!self)
        co_return;
    auto dialog = _showPhoneRegisterSuccessDialog(phone);
    co_await std::move(dialog);
}

// The number is taken by value so that it lives in the coroutine's frame until the dialog has
// closed and leave() needs it.
QCoro::Task<void> RegisterScreen::_showPhoneRegisterSuccessDialog(QString phone)
{
    QPointer<RegisterScreen> self(this);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("register_success_layer");
    // With a click outside and Escape both turned off, the user has to press the button before the
    // number is handed back.
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    // Must match the maximum width that RegisterSuccessDialog sets for itself.
    options.placement = AdaptiveModalSheet::centeredPlacement(380);
    auto task = OverlayHost::show<bool>(this, new RegisterSuccessDialog(phone), std::move(options));
    co_await std::move(task);
    // The wait can also end because the page went away, and then leave() must not run on it.
    if (self)
        leave(phone);
}

void RegisterScreen::goBack()
{
    leave(std::nullopt);
}

// The signal goes out before the pop, while the page is still in place. An empty `phone` means
// that nothing was registered, and no signal is sent.
void RegisterScreen::leave(std::optional<QString> phone)
{
    if (phone)
        emit registered(*phone);
    // Pops only when this page is on top; otherwise pop() would close some other page.
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
}
