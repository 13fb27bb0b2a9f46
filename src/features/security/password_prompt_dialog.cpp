/*
 * Asks for the account's password in an overlay layer and answers with one bool whether PAM
 * accepted it. ask() pushes the dialog and waits on the layer's completion; verify() runs one
 * attempt and either pops the layer with true or leaves it open for another try. An attempt's
 * outcome is first stored in _failure, _unavailableReason and _pamMessages, and retranslate() then
 * draws the widgets from these and _verifying, so state has to be set before it runs. installFor()
 * hands ask() to the PAM backend as a callback.
 */
#include "features/security/password_prompt_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/security_service.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/focus_ring.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// pam must not be null: the constructor already asks it for startError(), and retranslate() for
// the user name.
PasswordPromptDialog::PasswordPromptDialog(QString reason, std::shared_ptr<PamAuthenticator> pam, QWidget* parent)
    : DialogCard(parent), _reason(std::move(reason)), _pam(std::move(pam))
{
    setObjectName(QStringLiteral("password_prompt"));
    setHeaderIcon(AppIcon::ShieldOutline);
    titleLabel()->setObjectName(QStringLiteral("password_prompt_title"));
    subtitleLabel()->setObjectName(QStringLiteral("password_prompt_reason"));

    _account = new PlainLabel;
    _account->setObjectName(QStringLiteral("password_prompt_account"));
    _account->setWordWrap(true);
    _account->setFont(AppFonts::ui(14));

    _field = new SecretLineEdit;
    _field->setObjectName(QStringLiteral("password_prompt_field"));
    _field->setFont(AppFonts::ui(15));
    _field->setMinimumHeight(44);

    _info = new InlineMessage(InlineMessage::Kind::Info);
    _info->setObjectName(QStringLiteral("password_prompt_info"));
    _info->hide();
    _errorBox = new InlineMessage(InlineMessage::Kind::Error);
    _errorBox->setObjectName(QStringLiteral("password_prompt_error"));
    _errorBox->hide();

    body()->addWidget(_account);
    body()->addWidget(_field);
    body()->addWidget(_info);
    body()->addWidget(_errorBox);

    _cancel = new AppButton(AppButton::Variant::Text);
    _cancel->setObjectName(QStringLiteral("password_prompt_cancel"));
    _verify = new AppButton(AppButton::Variant::Primary);
    _verify->setObjectName(QStringLiteral("password_prompt_verify"));
    addButton(_cancel);
    addButton(_verify);

    connect(_cancel, &QAbstractButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(_verify, &QAbstractButton::clicked, this, [this] { verify(); });
    // Enter does not pass through the button's enabled state, so verify() checks again for an
    // empty field and a running check.
    connect(_field, &QLineEdit::returnPressed, this, [this] { verify(); });
    // Nothing is trimmed: a password made of spaces enables the button and is sent as typed.
    connect(_field, &QLineEdit::textChanged, this,
            [this] { _verify->setEnabled(!_verifying && !_field->text().isEmpty()); });

    // A PAM that cannot run says so before anyone types; the prompt still opens (no lock-out).
    if (const std::optional<QString> why = _pam->startError()) {
        // Set before the hook is installed, so that retranslate() finds the reason. The Verify
        // button does not depend on it, and an attempt replaces it.
        _failure = Failure::unavailable;
        _unavailableReason = *why;
    }
    RetranslateHook::install(this, [this] { retranslate(); });
    setFocusProxy(_field);
}

// Redraws every text from the stored state, for a language change as well as after each step of an
// attempt, so it may run at any time.
void PasswordPromptDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setTitle(texts.passwordPromptTitle());
    setSubtitle(_reason);
    _account->setText(texts.passwordPromptAccount(_pam->userName()));
    _field->setAccessibleName(texts.passwordPromptTitle());
    _cancel->setLabel(texts.cancel());
    _verify->setLabel(_verifying ? texts.passwordPromptVerifying() : texts.passwordPromptVerify());
    // The same condition as in the textChanged handler, needed here too because _verifying changes
    // without the text changing.
    _verify->setEnabled(!_verifying && !_field->text().isEmpty());
    _info->showText(_pamMessages.isEmpty() ? std::nullopt
                                           : std::optional<QString>(_pamMessages.join(QLatin1Char('\n'))));
    switch (_failure) {
    case Failure::none:
        _errorBox->showText(std::nullopt);
        break;
    case Failure::wrong:
        _errorBox->showText(texts.passwordPromptWrong());
        break;
    case Failure::unanswerable:
        _errorBox->showText(texts.passwordPromptUnanswerable());
        break;
    case Failure::unavailable:
        _errorBox->showText(texts.passwordPromptUnavailable(_unavailableReason));
        break;
    }
}

void PasswordPromptDialog::setVerifying(bool verifying)
{
    // The flag goes first, since retranslate() reads it for the button. Disabling the field also
    // takes the keyboard focus from it, which verify() gives back.
    _verifying = verifying;
    _field->setEnabled(!verifying);
    retranslate();
}

QCoro::Task<void> PasswordPromptDialog::verify()
{
    if (_verifying || _field->text().isEmpty())
        co_return;
    // Escape or a cancel can destroy the dialog during the wait below, so no member may be touched
    // after it until self is checked.
    QPointer<PasswordPromptDialog> self(this);
    // The bytes are taken before the field is wiped.
    QByteArray typed = _field->text().toUtf8();
    SecretBytes password = SecretBytes::takeByteArray(typed);
    _field->wipe();
    // Cleared before setVerifying() redraws, so the last attempt's error does not stand beside the
    // running check.
    _failure = Failure::none;
    _pamMessages.clear();
    setVerifying(true);
    // The authenticator outlives the prompt: a check still running when it closes finishes
    // on the worker and wipes the password there.
    std::shared_ptr<PamAuthenticator> pam = _pam;
    auto check = pam->check(std::move(password));
    const PamCheckResult result = co_await std::move(check);
    if (!self)
        co_return;
    _pamMessages = result.messages;
    switch (result.outcome) {
    case PamCheckResult::Outcome::verified:
        // Closing may destroy the dialog, so nothing of it is used afterwards, not even to end the
        // verifying state.
        OverlayLayer::pop(this, true);
        co_return;
    case PamCheckResult::Outcome::refused:
        _failure = Failure::wrong;
        break;
    case PamCheckResult::Outcome::unanswerable:
        _failure = Failure::unanswerable;
        break;
    case PamCheckResult::Outcome::unavailable:
        _failure = Failure::unavailable;
        _unavailableReason = result.detail;
        break;
    }
    // Comes after the outcome is stored, because it draws it, and before setFocus(), because Qt
    // gives no focus to a disabled widget.
    setVerifying(false);
    _field->setFocus();
}

QCoro::Task<bool> PasswordPromptDialog::ask(OverlayHost* host, QString reason, std::shared_ptr<PamLocalAuth> backend)
{
    // host is null when the window behind presenter()'s pointer is gone.
    if (!host || !backend)
        co_return false;
    auto* dialog = new PasswordPromptDialog(std::move(reason), backend->authenticator());
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("password_prompt_layer");
    // Above the app lock, also when the lock engages after the prompt opened.
    options.level = OverlayLevel::Prompt;
    options.barrierDismissible = false;
    options.escapeDismissible = true;
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    OverlayLayer* layer = host->push(dialog, std::move(options));
    // The handler stays with the backend after the prompt has closed; a late call then finds a
    // null pointer and does nothing.
    QPointer<OverlayLayer> open(layer);
    backend->setCancelHandler([open] {
        if (open)
            open->finish();
    });
    // The prompt is there to be typed into, before any key (the app starting locked): the
    // field shows that the keys go there.
    FocusRing::focusForKeys(dialog->_field);
    // Held here so the completion outlives the layer while it is awaited. A value that is not a
    // bool, as after a cancel, counts as false.
    std::shared_ptr<OverlayCompletion> completion = layer->completion();
    std::any value = co_await *completion;
    co_return OverlayCompletion::cast<bool>(std::move(value)).value_or(false);
}

PamLocalAuth::PasswordPrompt PasswordPromptDialog::presenter(OverlayHost* host)
{
    QPointer<OverlayHost> target(host);
    // A coroutine lambda keeps its captures in the lambda object, not in its frame; target is read
    // before the first suspension, so the object may go afterwards.
    return [target](QString reason, std::shared_ptr<PamLocalAuth> backend) -> QCoro::Task<bool> {
        auto shown = ask(target.data(), std::move(reason), std::move(backend));
        co_return co_await std::move(shown);
    };
}

void PasswordPromptDialog::installFor(OverlayHost* host, SecurityService& security)
{
    // With another kind of backend, or none, the cast gives null and nothing is installed.
    if (auto* backend = dynamic_cast<PamLocalAuth*>(security.localAuth()))
        backend->setPasswordPrompt(presenter(host));
}
