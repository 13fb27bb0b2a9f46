/*
 * Builds and runs the form that replaces the login password, with an SMS code or the current
 * password as proof. The chosen way, the busy flag and the banner text are plain members; handlers
 * change them and then call refresh(), which derives visibility, enabled states and button labels
 * from them. Sending a code and submitting are coroutines that can outlive the dialog, so each
 * checks a guarded pointer after its wait before touching a member. Closing goes through the
 * overlay layer, and the value popped there becomes the result of show().
 */
#include "features/account/change_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/account/captcha_service.h"
#include "core/utils/error_text.h"
#include "features/account/account_dialog_operations.h"
#include "features/account/captcha_web_view_screen.h"
#include "features/account/sign_in_operations.h"
#include "features/account/sms_code_sequence.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/form_field_box.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
SecretLineEdit* passwordField(const QString& name)
{
    auto* field = new SecretLineEdit;
    field->setObjectName(name);
    return field;
}
} // namespace

// _phone is initialised from _operations and _method from _phone, so the class must keep declaring
// the three in that order. An account without a phone starts on the current-password way, and
// refresh() then hides the chips that could switch it. The phone is read once, here, and is not
// fetched again while the dialog is open.
ChangePasswordDialog::ChangePasswordDialog(AccountDialogOperations* operations, CaptchaService& captcha,
                                           QWidget* parent)
    : DialogCard(parent), _operations(operations), _phone(operations ? operations->phone() : QString()),
      _method(_phone.isEmpty() ? Method::oldPassword : Method::sms)
{
    setObjectName(QStringLiteral("change_password_dialog"));
    setMaximumWidth(maxWidth);
    setHeaderIcon(AppIcon::Password);
    titleLabel()->setObjectName(QStringLiteral("change_password_title"));

    // Without SMS operations _sms stays null, and the code that uses it tests for that.
    if (_operations && _operations->smsOperations()) {
        _sms = new SmsCodeSequence(_operations->smsOperations(), QStringLiteral("change_password"), this);
        // The opener can run long after this constructor. It holds the dialog by a guarded
        // pointer, which turns null if the dialog is destroyed, but the service by a plain one, so
        // the service must outlive the dialog.
        QPointer<QWidget> context(this);
        CaptchaService* service = &captcha;
        _sms->setCaptchaOpener([context, service](CaptchaConfig config) {
            return CaptchaWebViewScreen::solve(context, *service, std::move(config));
        });
        // The dialog keeps no copy of the sending state or the countdown; refresh() reads both
        // from the sequence again at each change.
        connect(_sms, &SmsCodeSequence::changed, this, [this] { refresh(); });
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _error = new InlineMessage(InlineMessage::Kind::Error);
    _error->setObjectName(QStringLiteral("change_password_error"));
    _error->showText(std::nullopt);
    column->addWidget(_error);

    _methodRow = new QWidget;
    auto* tabs = new QHBoxLayout(_methodRow);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(8);
    _smsTab = new ChoiceChip;
    _smsTab->setObjectName(QStringLiteral("change_password_via_sms"));
    _oldTab = new ChoiceChip;
    _oldTab->setObjectName(QStringLiteral("change_password_via_old"));
    // One choice: one Tab stop, the arrows switch the way.
    auto* methods = new QButtonGroup(this);
    for (ChoiceChip* tab : {_smsTab, _oldTab}) {
        tab->setCheckable(true);
        // QButtonGroup is exclusive by default, so checking one chip unchecks the other.
        methods->addButton(tab);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tabs->addWidget(tab, 1);
    }
    connect(_smsTab, &QAbstractButton::clicked, this, [this] { setMethod(Method::sms); });
    connect(_oldTab, &QAbstractButton::clicked, this, [this] { setMethod(Method::oldPassword); });
    column->addWidget(_methodRow);

    _smsBlock = new QWidget;
    auto* smsColumn = new QVBoxLayout(_smsBlock);
    smsColumn->setContentsMargins(0, 0, 0, 0);
    smsColumn->setSpacing(8);
    _phoneLine = new PlainLabel;
    _phoneLine->setObjectName(QStringLiteral("change_password_phone"));
    _phoneLine->setFont(AppFonts::ui(13.5));
    smsColumn->addWidget(_phoneLine);
    _code = new QLineEdit;
    _code->setObjectName(QStringLiteral("change_password_sms_code"));
    // A hint for on-screen keyboards only; it does not stop other characters from being typed or
    // pasted.
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _codeBox = new FormFieldBox(_code);
    _codeBox->setPrefixIcon(AppIcon::ShieldOutline);
    _sendButton = new AppButton(AppButton::Variant::Outlined);
    _sendButton->setObjectName(QStringLiteral("change_password_send_code"));
    _sendSpinner = new ButtonBusySpinner(_sendButton);
    _codeBox->addSuffix(_sendButton);
    smsColumn->addWidget(_codeBox);
    connect(_sendButton, &QPushButton::clicked, this, [this] { sendSmsCode(); });
    column->addWidget(_smsBlock);

    _current = passwordField(QStringLiteral("change_password_current"));
    _currentBox = new FormFieldBox(_current);
    _currentBox->setPrefixIcon(AppIcon::Lock);
    column->addWidget(_currentBox);
    _new = passwordField(QStringLiteral("change_password_new"));
    _newBox = new FormFieldBox(_new);
    column->addWidget(_newBox);
    _confirm = passwordField(QStringLiteral("change_password_confirm"));
    _confirmBox = new FormFieldBox(_confirm);
    column->addWidget(_confirmBox);
    body()->addWidget(new DialogScrollBody(content), 1);

    _cancelButton = new AppButton(AppButton::Variant::Outlined);
    _cancelButton->setObjectName(QStringLiteral("change_password_cancel"));
    _cancelButton->setMinimumHeight(44);
    _submitButton = new AppButton(AppButton::Variant::Primary);
    _submitButton->setObjectName(QStringLiteral("change_password_submit"));
    _submitButton->setMinimumHeight(44);
    _submitSpinner = new ButtonBusySpinner(_submitButton);
    setButtonsFill(true);
    addButton(_cancelButton);
    addButton(_submitButton);
    connect(_cancelButton, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    connect(_submitButton, &QPushButton::clicked, this, [this] { submitChangePassword(); });
    // Enter reaches the submit without passing the button, so submitChangePassword() tests the
    // busy flag itself.
    connect(_confirm, &QLineEdit::returnPressed, this, [this] { submitChangePassword(); });
    // Installed last, because retranslate() and the refresh() it ends with write to the widgets
    // created above.
    RetranslateHook::install(this, [this] { retranslate(); });
}

// Example: "12345678901" has 11 characters and becomes "123****8901", hiding four. The stars are a
// fixed four, so a longer number does not show its length; ten characters or fewer come back
// unmasked.
QString ChangePasswordDialog::maskPhone(const QString& phone)
{
    if (phone.size() < 11)
        return phone;
    return phone.left(3) + QStringLiteral("****") + phone.right(4);
}

void ChangePasswordDialog::setMethod(Method method)
{
    // Typed texts stay; only the banner goes.
    _method = method;
    _errorText.reset();
    refresh();
}

// Zero means either that no wait is left or that there is no SMS sequence, which is why
// sendSmsCode() tests _sms separately.
int ChangePasswordDialog::smsCooldown() const
{
    if (!_sms)
        return 0;
    return _sms->cooldown(_phone);
}

void ChangePasswordDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setTitle(texts.changePasswordTitle());
    setSubtitle(texts.changePasswordSubtitle());
    _smsTab->setText(texts.changePasswordViaSms());
    _oldTab->setText(texts.changePasswordViaOldPassword());
    _phoneLine->setText(texts.phoneNumber() + QStringLiteral(": ") + maskPhone(_phone));
    _code->setPlaceholderText(texts.sixDigitCodeHint());
    _currentBox->setLabel(texts.currentPassword());
    _current->setPlaceholderText(texts.currentPasswordHint());
    _newBox->setLabel(texts.newPassword());
    _new->setPlaceholderText(texts.atLeast6Chars());
    _confirmBox->setLabel(texts.confirmPassword());
    _confirm->setPlaceholderText(texts.enterPasswordAgainHint());
    _cancelButton->setLabel(texts.cancel());
    _cancelButton->setFont(AppFonts::ui(14));
    _submitButton->setFont(AppFonts::ui(14, QFont::Bold));
    // The send and submit buttons get their labels in refresh(), through their spinners, so a
    // language change has to end with it.
    refresh();
}

// Safe to repeat: it only redraws from the current state and changes none of the dialog's own
// state. Call it after each change to _method, _errorText or _submitting, or the screen keeps
// showing the old state.
void ChangePasswordDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool hasPhone = !_phone.isEmpty();
    const bool sms = _method == Method::sms && hasPhone;
    _error->showText(_errorText);
    _methodRow->setVisible(hasPhone);
    // In an exclusive group Qt ignores unchecking the checked button. Going from SMS to the old
    // password, this first call has no effect and the next one, checking _oldTab, clears _smsTab.
    // setChecked() does not emit clicked, so setMethod() is not entered again.
    _smsTab->setChecked(_method == Method::sms);
    _oldTab->setChecked(_method == Method::oldPassword);
    _smsBlock->setVisible(sms);
    _currentBox->setVisible(_method == Method::oldPassword);
    const bool sending = _sms && _sms->isSending();
    const int cooldown = smsCooldown();
    _sendButton->setEnabled(!sending && cooldown == 0);
    // The label follows the countdown: with 42 seconds left it is the resend text with 42, and at
    // 0 the plain request for a code.
    _sendSpinner->setBusy(sending, cooldown > 0 ? texts.resendCooldown(cooldown) : texts.getSmsCode());
    // Cancel is blocked during a submit just as Escape is in show(), so the user cannot leave
    // while the outcome is still open.
    _cancelButton->setEnabled(!_submitting);
    _submitButton->setEnabled(!_submitting);
    _submitSpinner->setBusy(_submitting, texts.submitChangePassword());
}

// All four checks run before the return, so the user sees every problem at once, and a field that
// now passes has its old error cleared. A new password "abc" confirmed as "abd" marks both boxes:
// too short, and not matching. The proof of the way not chosen is skipped, since its field is
// hidden.
bool ChangePasswordDialog::validate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    std::optional<QString> codeError;
    if (_method == Method::sms && _code->text().trimmed().isEmpty())
        codeError = texts.pleaseEnterSmsCode();
    std::optional<QString> currentError;
    if (_method == Method::oldPassword && _current->text().isEmpty())
        currentError = texts.currentPasswordHint();
    // Passwords are checked as typed: blanks count.
    std::optional<QString> newError;
    // Five characters fail and six pass, even six blanks. QString::size() counts UTF-16 units, so
    // an emoji outside the basic plane counts as two.
    if (_new->text().isEmpty())
        newError = texts.passwordEmptyError();
    else if (_new->text().size() < minPasswordLength)
        newError = texts.passwordTooShortError();
    std::optional<QString> confirmError;
    if (_confirm->text().isEmpty())
        confirmError = texts.confirmPasswordEmptyError();
    else if (_confirm->text() != _new->text())
        confirmError = texts.passwordsDoNotMatchError();
    _codeBox->setError(codeError);
    _currentBox->setError(currentError);
    _newBox->setError(newError);
    _confirmBox->setError(confirmError);
    return !codeError && !currentError && !newError && !confirmError;
}

// Shows a banner only for the failed outcome; any other leaves it cleared. The wait can include
// the captcha page, so the dialog may be gone when it ends.
QCoro::Task<void> ChangePasswordDialog::sendSmsCode()
{
    // Checked here as well as by the button's enabled state, because the method is public.
    if (!_sms || _phone.isEmpty() || smsCooldown() > 0 || _sms->isSending())
        co_return;
    _errorText.reset();
    refresh();
    QPointer<ChangePasswordDialog> self(this);
    auto send = _sms->send(_phone);
    const SmsCodeSequence::Outcome outcome = co_await std::move(send);
    // From here on members may be used only if the dialog still exists.
    if (!self)
        co_return;
    if (outcome == SmsCodeSequence::Outcome::failed && _operations && _operations->smsOperations())
        _errorText = _operations->smsOperations()->errorMessage();
    refresh();
}

// Runs validation, then the change, then closes with true or shows the error and lets the user try
// again. The busy flag is set before the first wait, so a second click or Enter returns at once.
QCoro::Task<void> ChangePasswordDialog::submitChangePassword()
{
    if (_submitting || !_operations)
        co_return;
    if (!validate())
        co_return;
    _submitting = true;
    _errorText.reset();
    refresh();
    // The values are copied before the wait; the fields stay editable during it, and later typing
    // does not affect the request.
    const QString newPassword = _new->text();
    std::optional<QString> oldPassword;
    std::optional<QString> smsCode;
    // Exactly one proof is filled in and the other stays empty, even if the hidden field still
    // holds text from before a switch. The code is trimmed as in validate(); passwords go as
    // typed.
    if (_method == Method::sms)
        smsCode = _code->text().trimmed();
    else
        oldPassword = _current->text();
    QPointer<ChangePasswordDialog> self(this);
    std::exception_ptr failure;
    try {
        auto change = _operations->changePassword(newPassword, oldPassword, smsCode);
        co_await std::move(change);
    } catch (...) {
        // Only stored here: the dialog may already be gone, so its members must wait for the check
        // below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Cleared only on failure. After a success the flag stays set until the dialog closes,
        // which leaves no moment for a second submit.
        _submitting = false;
        _errorText = ErrorText::of(failure);
        refresh();
        co_return;
    }
    OverlayLayer::pop(this, true);
}

// The three results come from three ways out: pop with true after a change, pop with false from
// Cancel, and finish() without a value from Escape.
QCoro::Task<std::optional<bool>> ChangePasswordDialog::show(QWidget* context, AccountDialogOperations* operations,
                                                            CaptchaService& captcha)
{
    auto* dialog = new ChangePasswordDialog(operations, captcha);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("change_password_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    options.barrierDismissible = false;
    QPointer<ChangePasswordDialog> ref(dialog);
    auto task = OverlayHost::show<bool>(context, dialog, std::move(options));
    // Looked up after OverlayHost::show() has been called, since it is that call which puts the
    // dialog into a layer.
    if (OverlayLayer* layer = OverlayLayer::of(dialog)) {
        layer->setDismissHandler([ref, layer](OverlayDismissReason reason) {
            // Escape during a submit is ignored, and so is every other dismiss reason that reaches
            // this handler.
            if (reason == OverlayDismissReason::Escape && ref && !ref->isSubmitting())
                layer->finish();
        });
    }
    co_return co_await std::move(task);
}
