/*
 * Asks for the account password in an overlay and resolves to true only after PAM has verified it.
 * installFor() gives the backend a callback from presenter(); that callback runs show(), which
 * pushes the dialog and awaits the layer's completion. Meanwhile verify() may run several times: a
 * failed check stays in the dialog for another try, while success or Cancel pops the layer with
 * the value show() returns. State lives in _verifying, _error and _pamMessages, and retranslate()
 * puts it on screen.
 */
#include "features/security/password_prompt_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/security_service.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QLabel>
#include <QVBoxLayout>

PasswordPromptDialog::PasswordPromptDialog(QString reason, std::shared_ptr<PamAuthenticator> pam, QWidget* parent)
    : QWidget(parent), _reason(std::move(reason)), _pam(std::move(pam))
{
    setObjectName(QStringLiteral("password_prompt"));
    _card = new DialogCard;
    _card->setHeaderIcon(AppIcon::ShieldOutline);

    _account = new QLabel;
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

    _card->body()->addWidget(_account);
    _card->body()->addWidget(_field);
    _card->body()->addWidget(_info);
    _card->body()->addWidget(_errorBox);

    _cancel = new AppButton(AppButton::Variant::Text);
    _cancel->setObjectName(QStringLiteral("password_prompt_cancel"));
    _verify = new AppButton(AppButton::Variant::Primary);
    _verify->setObjectName(QStringLiteral("password_prompt_verify"));
    _card->addButton(_cancel);
    _card->addButton(_verify);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);

    connect(_cancel, &QAbstractButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle,
    // which is why verify() guards itself against the dialog's end.
    connect(_verify, &QAbstractButton::clicked, this, [this] { verify(); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { verify(); });
    connect(_field, &QLineEdit::textChanged, this, [this] { _verify->setEnabled(!_verifying && !_field->text().isEmpty()); });

    // A PAM that cannot run says so before anyone types.
    if (const std::optional<QString> why = _pam->startError())
        _error = AppLocalizations::of(this).passwordPromptUnavailable(*why);
    RetranslateHook::install(this);
    _field->setFocus();
}

// Also the redraw after a change of state, through setVerifying(). PAM messages "a" and "b" become
// two lines in one box; an empty list passes nullopt.
void PasswordPromptDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.passwordPromptTitle());
    _card->setSubtitle(_reason);
    _account->setText(texts.passwordPromptAccount(_pam->userName()));
    _cancel->setLabel(texts.cancel());
    _verify->setLabel(_verifying ? texts.passwordPromptVerifying() : texts.passwordPromptVerify());
    _verify->setEnabled(!_verifying && !_field->text().isEmpty());
    _info->showText(_pamMessages.isEmpty() ? std::nullopt : std::optional<QString>(_pamMessages.join(QLatin1Char('\n'))));
    _errorBox->showText(_error);
}

void PasswordPromptDialog::setVerifying(bool verifying)
{
    _verifying = verifying;
    _field->setEnabled(!verifying);
    // Cancel stays usable during a check, so the dialog can go away while verify() is suspended.
    _cancel->setEnabled(true);
    retranslate();
}

QCoro::Task<void> PasswordPromptDialog::verify()
{
    // Return in the field gets here even when the Verify button is disabled, so the empty case is
    // tested again.
    if (_verifying || _field->text().isEmpty())
        co_return;
    // Members may be touched after the co_await only once self has proved the dialog still exists.
    QPointer<PasswordPromptDialog> self(this);
    QByteArray typed = _field->text().toUtf8();
    SecretBytes password = SecretBytes::takeByteArray(typed);
    // The password has been taken over by now; a failed check therefore leaves an empty field, and
    // Verify stays disabled until something is typed.
    _field->wipe();
    _error.reset();
    _pamMessages.clear();
    setVerifying(true);
    // This copy lives in the coroutine frame and keeps the authenticator alive if the dialog, with
    // its _pam, is destroyed mid-check.
    std::shared_ptr<PamAuthenticator> pam = _pam;
    auto check = pam->check(std::move(password));
    const PamCheckResult result = co_await std::move(check);
    if (!self)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    _pamMessages = result.messages;
    switch (result.outcome) {
    case PamCheckResult::Outcome::verified:
        OverlayLayer::pop(this, true);
        co_return;
    case PamCheckResult::Outcome::refused:
        _error = texts.passwordPromptWrong();
        break;
    case PamCheckResult::Outcome::unanswerable:
        _error = texts.passwordPromptUnanswerable();
        break;
    case PamCheckResult::Outcome::unavailable:
        _error = texts.passwordPromptUnavailable(result.detail);
        break;
    }
    setVerifying(false);
    // Must follow setVerifying(false): a disabled widget does not accept focus.
    _field->setFocus();
}

QCoro::Task<bool> PasswordPromptDialog::show(OverlayHost* host, QString reason, std::shared_ptr<PamLocalAuth> backend)
{
    if (!host || !backend)
        co_return false;
    auto* dialog = new PasswordPromptDialog(std::move(reason), backend->authenticator());
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("password_prompt_layer");
    options.level = OverlayLevel::AboveAll;
    options.barrierDismissible = false;
    options.escapeDismissible = true;
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    OverlayLayer* layer = host->push(dialog, std::move(options));
    QPointer<OverlayLayer> open(layer);
    // If the backend calls this after the layer has been destroyed, the QPointer reads null and
    // nothing happens.
    backend->setCancelHandler([open] {
        if (open)
            open->finish();
    });
    std::shared_ptr<OverlayCompletion> completion = layer->completion();
    std::any value = co_await *completion;
    co_return OverlayCompletion::cast<bool>(std::move(value)).value_or(false);
}

PamLocalAuth::PasswordPrompt PasswordPromptDialog::presenter(OverlayHost* host)
{
    QPointer<OverlayHost> target(host);
    // Captures live in the lambda, not in the coroutine frame, so target is read before the first
    // suspension; a host already gone becomes null, and show() answers false.
    return [target](QString reason, std::shared_ptr<PamLocalAuth> backend) -> QCoro::Task<bool> {
        auto shown = show(target.data(), std::move(reason), std::move(backend));
        co_return co_await std::move(shown);
    };
}

void PasswordPromptDialog::installFor(OverlayHost* host)
{
    // With another backend, or none, the cast gives null and no prompt is installed.
    auto* backend = dynamic_cast<PamLocalAuth*>(SecurityService::instance().localAuth());
    if (backend)
        backend->setPasswordPrompt(presenter(host));
}
