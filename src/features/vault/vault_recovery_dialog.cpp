/*
 * Shows one card holding two forms, unlock and recovery, and swaps them in place. build creates
 * both forms once; refresh then derives the title, the visible form, the buttons and the error
 * from _isRecoveryMode, _isSubmitting and _errorText, so a change to these fields shows only after
 * refresh has run. The submit coroutines share one path: return if busy, mark the dialog busy,
 * await the operation, check that the dialog still exists, then close with true or give the
 * controls back. The static show puts the card in an overlay layer and returns the value it was
 * closed with.
 */
#include "features/vault/vault_recovery_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/app_exception.h"
#include "core/utils/error_text.h"
#include "features/vault/controller_vault_unlock_operations.h"
#include "features/vault/vault_unlock_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The button starts without a label; retranslate supplies it, so a link added here needs a line
// there too.
AppButton* linkButton(const QString& name, AppIcon icon)
{
    auto* button = new AppButton(AppButton::Variant::Link);
    button->setObjectName(name);
    button->setAppIcon(icon);
    button->setPadding(0, 2);
    return button;
}

// Returns the form and hands its layout out through `column`, overwriting what the caller passed.
// Each form is a widget of its own so that refresh can show or hide it with one call.
QWidget* formColumn(QVBoxLayout*& column)
{
    auto* form = new QWidget;
    column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return form;
}
} // namespace

VaultRecoveryDialog::VaultRecoveryDialog(VaultUnlockOperations* operations, bool initialRecoveryMode, QWidget* parent)
    : DialogCard(parent), _operations(operations), _isRecoveryMode(initialRecoveryMode)
{
    setObjectName(QStringLiteral("vault_recovery_dialog"));
    setMaximumWidth(maxWidth);
    // Must come before the hook is installed, because retranslate dereferences the widgets made
    // here.
    build();
    RetranslateHook::install(this, [this] { retranslate(); });
}

// The password fields wipe themselves; the recovery key is emptied the same way, undo
// history included, so the typed secrets do not linger in freed memory longer than needed.
VaultRecoveryDialog::~VaultRecoveryDialog()
{
    // Child widgets are deleted later, by the QWidget destructor, so the field still exists at
    // this point.
    if (_recoveryKeyField)
        _recoveryKeyField->setText(QString());
}

// Runs once, from the constructor. Changing mode only hides one form and shows the other, so a
// recovery key already typed is still there after going back and forth.
void VaultRecoveryDialog::build()
{
    setClosable(true);
    titleLabel()->setObjectName(QStringLiteral("vault_dialog_title"));
    subtitleLabel()->setObjectName(QStringLiteral("vault_dialog_subtitle"));
    closeButton()->setObjectName(QStringLiteral("vault_dialog_close"));
    connect(this, &DialogCard::closeClicked, this, [this] { closeWith(false); });

    // Unlock form.
    QVBoxLayout* unlock = nullptr;
    _unlockForm = formColumn(unlock);
    _passwordLabel = new QLabel;
    unlock->addWidget(_passwordLabel);
    auto* passwordRow = new QHBoxLayout;
    _passwordField = new SecretLineEdit;
    _passwordField->setObjectName(QStringLiteral("vault_password_field"));
    _passwordField->setMinimumHeight(40);
    passwordRow->addWidget(_passwordField, 1);
    _biometricButton = new QToolButton;
    _biometricButton->setObjectName(QStringLiteral("vault_biometric_button"));
    _biometricButton->setAutoRaise(true);
    _biometricButton->setCursor(Qt::PointingHandCursor);
    _biometricButton->setIconSize(QSize(20, 20));
    _biometricButton->setFocusPolicy(Qt::TabFocus);
    passwordRow->addWidget(_biometricButton);
    unlock->addLayout(passwordRow);
    _forgotLink = linkButton(QStringLiteral("vault_forgot_link"), AppIcon::Key);
    unlock->addWidget(_forgotLink, 0, Qt::AlignLeft);
    body()->addWidget(_unlockForm);
    // The returned task is dropped here and in the connections below. A QCoro task starts at once
    // and carries on without its handle, so each coroutine has to watch for the end of the dialog
    // itself.
    connect(_passwordField, &QLineEdit::returnPressed, this, [this] { submitPasswordUnlock(); });
    connect(_biometricButton, &QToolButton::clicked, this, [this] { submitBiometricUnlock(); });
    connect(_forgotLink, &QPushButton::clicked, this, [this] { setRecoveryMode(true); });

    // Recovery form.
    QVBoxLayout* recovery = nullptr;
    _recoveryForm = formColumn(recovery);
    _recoveryKeyLabel = new QLabel;
    recovery->addWidget(_recoveryKeyLabel);
    _recoveryKeyField = new QLineEdit;
    _recoveryKeyField->setObjectName(QStringLiteral("vault_recovery_key_field"));
    _recoveryKeyField->setMinimumHeight(40);
    // These hints steer input methods such as on-screen keyboards; they do not convert or filter
    // what a hardware keyboard types.
    _recoveryKeyField->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    // Six groups of four make 24 characters, or 29 with the five hyphens. The dialog itself checks
    // neither the length nor the grouping.
    _recoveryKeyField->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"));
    recovery->addWidget(_recoveryKeyField);
    _newPasswordLabel = new QLabel;
    recovery->addWidget(_newPasswordLabel);
    _newPasswordField = new SecretLineEdit;
    _newPasswordField->setObjectName(QStringLiteral("vault_new_password_field"));
    _newPasswordField->setMinimumHeight(40);
    recovery->addWidget(_newPasswordField);
    _backLink = linkButton(QStringLiteral("vault_back_link"), AppIcon::ArrowBack);
    recovery->addWidget(_backLink, 0, Qt::AlignLeft);
    body()->addWidget(_recoveryForm);
    connect(_newPasswordField, &QLineEdit::returnPressed, this, [this] { submitRecoveryReset(); });
    connect(_backLink, &QPushButton::clicked, this, [this] { setRecoveryMode(false); });

    _error = new InlineMessage(InlineMessage::Kind::Error);
    _error->setObjectName(QStringLiteral("vault_error_box"));
    _error->textLabel()->setObjectName(QStringLiteral("vault_error_text"));
    // Added to the body rather than to a form, so both modes share the one error box.
    body()->addWidget(_error);

    _cancelButton = new AppButton(AppButton::Variant::Text);
    _cancelButton->setObjectName(QStringLiteral("vault_cancel_button"));
    _cancelButton->setMinimumHeight(40);
    connect(_cancelButton, &QPushButton::clicked, this, [this] { closeWith(false); });
    _primaryButton = new AppButton(AppButton::Variant::Primary);
    _primaryButton->setObjectName(QStringLiteral("vault_primary_button"));
    _primaryButton->setMinimumHeight(40);
    _primaryButton->setPadding(18, 8);
    _primaryButton->setCornerRadius(10);
    // The mode is read at the moment of the click, so one connection serves both forms.
    connect(_primaryButton, &QPushButton::clicked, this, [this] {
        if (_isRecoveryMode)
            submitRecoveryReset();
        else
            submitPasswordUnlock();
    });
    addButton(_cancelButton);
    addButton(_primaryButton);
}

// Sets the texts and fonts that do not depend on the state, then ends in refresh for those that
// do: the title, the subtitle and the primary button's label.
void VaultRecoveryDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _passwordLabel->setText(texts.unlockVault());
    _passwordField->setPlaceholderText(texts.enterMasterPasswordHint());
    _biometricButton->setToolTip(texts.biometricsTouchId());
    _forgotLink->setLabel(texts.forgotMasterPasswordPrompt());
    _recoveryKeyLabel->setText(texts.recoveryKey24Label());
    _newPasswordLabel->setText(texts.newMasterPasswordMin8Label());
    _newPasswordField->setPlaceholderText(texts.enterNewMasterPasswordHint());
    _backLink->setLabel(texts.backToPasswordPrompt());
    _cancelButton->setLabel(texts.cancel());
    for (QLabel* label : {_passwordLabel, _recoveryKeyLabel, _newPasswordLabel})
        label->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    for (AppButton* link : {_forgotLink, _backLink})
        link->setFont(AppFonts::ui(13));
    _primaryButton->setFont(AppFonts::ui(14, QFont::Bold));
    _cancelButton->setFont(AppFonts::ui(14));
    refresh();
}

void VaultRecoveryDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setHeaderIcon(_isRecoveryMode ? AppIcon::Key : AppIcon::LockOpen);
    if (_isRecoveryMode) {
        setTitle(texts.recoveryResetTitle());
        setSubtitle(texts.recoveryResetSubtitle());
    } else {
        setTitle(texts.unlockVaultTitle());
        setSubtitle(texts.unlockVaultSub());
    }
    _unlockForm->setVisible(!_isRecoveryMode);
    _recoveryForm->setVisible(_isRecoveryMode);
    // Made anew on each refresh because the accent colour is drawn into the icon.
    _biometricButton->setIcon(AppIcons::icon(AppIcon::Fingerprint, AppColors::accent(), 20));
    _biometricButton->setEnabled(!_isSubmitting);
    _error->showText(_errorText);
    // Only this button and the biometric one are blocked while an operation runs. Cancel stays
    // usable, so the dialog can close before the answer arrives.
    _primaryButton->setEnabled(!_isSubmitting);
    // Being busy outranks the mode: the ellipsis shows in both forms until the operation ends.
    if (_isSubmitting)
        _primaryButton->setLabel(QStringLiteral("…"));
    else if (_isRecoveryMode)
        _primaryButton->setLabel(texts.resetAndUnlock());
    else
        _primaryButton->setLabel(texts.unlockVault());
}

// An error belongs to the form that caused it, so it is dropped on a switch. A running operation
// is not stopped and _isSubmitting is left as it is.
void VaultRecoveryDialog::setRecoveryMode(bool recovery)
{
    _isRecoveryMode = recovery;
    _errorText.reset();
    // Goes before the focus change, so that the target field's form is already visible.
    refresh();
    (recovery ? static_cast<QLineEdit*>(_recoveryKeyField) : _passwordField)->setFocus();
}

// `std::nullopt` clears the error. As this also refreshes, callers set _isSubmitting first and
// have both changes drawn by the one call.
void VaultRecoveryDialog::setError(std::optional<QString> text)
{
    _errorText = std::move(text);
    refresh();
}

void VaultRecoveryDialog::closeWith(bool value)
{
    // When pop reports that it closed no layer, the card is simply hidden.
    if (!OverlayLayer::pop(this, value))
        hide();
}

// `failure` must not be null, as rethrowing a null exception pointer is undefined; the callers
// here test it first. Rethrowing is the way to learn the type. Anything but an AppException falls
// through to the general text, where "Exception: no network" would become "no network".
QString VaultRecoveryDialog::failureMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppException& e) {
        return e.message();
    } catch (...) {
    }
    return ErrorText::of(failure).remove(QStringLiteral("Exception:")).trimmed();
}

// Three outcomes: true closes the dialog, false means a wrong password, and an exception shows its
// own message. The last two leave the dialog open for another try.
QCoro::Task<void> VaultRecoveryDialog::submitPasswordUnlock()
{
    // Enter in a field is not blocked like the buttons: one operation at a time.
    if (_isSubmitting)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // Exactly as typed: spaces are part of a password.
    const QString password = _passwordField->text();
    // Only a truly empty field is refused: three spaces count as a password and are sent on.
    if (password.isEmpty()) {
        setError(texts.enterMasterPasswordHint());
        co_return;
    }
    // Set before setError, whose refresh then disables the buttons in the same step.
    _isSubmitting = true;
    setError(std::nullopt);
    // Turns null if the dialog is destroyed during the await; `this` would dangle without notice.
    QPointer<VaultRecoveryDialog> self(this);
    bool unlocked = false;
    std::exception_ptr failure;
    try {
        unlocked = co_await _operations->unlockVaultWithPassword(password);
    } catch (...) {
        // Kept rather than shown here, because showing it touches the dialog, and `self` has not
        // been checked yet.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _isSubmitting = false;
        setError(failureMessage(failure));
        co_return;
    }
    // _isSubmitting stays true on success, so another Enter while the dialog is closing starts
    // nothing. The toast goes first, while the dialog is still open to serve as its context.
    if (unlocked) {
        AppToast::show(this, texts.vaultUnlockedSuccess());
        closeWith(true);
        co_return;
    }
    _isSubmitting = false;
    setError(texts.masterPasswordWrong());
}

// Follows the same path as the password unlock, but has no input to check and shows no error.
QCoro::Task<void> VaultRecoveryDialog::submitBiometricUnlock()
{
    if (_isSubmitting)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    _isSubmitting = true;
    setError(std::nullopt);
    QPointer<VaultRecoveryDialog> self(this);
    bool unlocked = false;
    try {
        unlocked = co_await _operations->tryUnlockVaultWithBiometrics();
    } catch (...) {
        // A thrown failure is treated like a refused prompt, leaving the password as the way in.
        unlocked = false;
    }
    if (!self)
        co_return;
    if (unlocked) {
        AppToast::show(this, texts.vaultUnlockedBiometric());
        closeWith(true);
        co_return;
    }
    // A refused prompt only gives the controls back.
    _isSubmitting = false;
    // A plain refresh is enough, as the error was already cleared before the prompt.
    refresh();
}

QCoro::Task<void> VaultRecoveryDialog::submitRecoveryReset()
{
    if (_isSubmitting)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // Unlike a password, the key loses spaces at its ends, which pasting easily adds. Hyphens and
    // inner spaces are passed on. An empty key is reported before a short password, so with both
    // fields empty the key's message shows.
    const QString key = _recoveryKeyField->text().trimmed();
    if (key.isEmpty()) {
        setError(texts.enterRecoveryKey24Error());
        co_return;
    }
    const QString newPassword = _newPasswordField->text();
    // size() counts UTF-16 units, untrimmed: seven letters are refused, eight pass, and a
    // character outside the basic plane counts as two.
    if (newPassword.size() < minNewPasswordLength) {
        setError(texts.newMasterPasswordMin8Error());
        co_return;
    }
    _isSubmitting = true;
    setError(std::nullopt);
    QPointer<VaultRecoveryDialog> self(this);
    std::exception_ptr failure;
    try {
        // Gives no result to test: returning without an exception is the success.
        co_await _operations->resetVaultPasswordWithRecoveryKey(newPassword, key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _isSubmitting = false;
        setError(failureMessage(failure));
        co_return;
    }
    AppToast::show(this, texts.vaultResetViaRecoveryKey());
    closeWith(true);
}

QCoro::Task<std::optional<bool>> VaultRecoveryDialog::show(QWidget* context, VaultUnlockOperations* operations,
                                                           bool initialRecoveryMode)
{
    auto* dialog = new VaultRecoveryDialog(operations, initialRecoveryMode);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("vault_recovery_dialog_layer");
    // Uses the same maxWidth as the card, so the layer and its content agree on the width.
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    QPointer<VaultRecoveryDialog> ref(dialog);
    // Queued so that the focus is set from the event loop, after the call below has started
    // showing the dialog; a direct call would run before the dialog is in its layer.
    QMetaObject::invokeMethod(
        dialog,
        [ref] {
            if (ref)
                (ref->_isRecoveryMode ? static_cast<QLineEdit*>(ref->_recoveryKeyField) : ref->_passwordField)
                    ->setFocus();
        },
        Qt::QueuedConnection);
    co_return co_await OverlayHost::show<bool>(context, dialog, options);
}

// Wraps the session in an operations object and passes its address to the overload above.
QCoro::Task<std::optional<bool>> VaultRecoveryDialog::show(QWidget* context, SessionController& session,
                                                           bool initialRecoveryMode)
{
    // Needed only until the dialog closes: each operation hands back the controller's own task.
    ControllerVaultUnlockOperations operations(session);
    auto task = show(context, &operations, initialRecoveryMode);
    // `operations` lives in this coroutine's frame. Awaiting here, instead of returning the inner
    // task, keeps that frame and the address the dialog holds valid until the dialog has closed.
    co_return co_await std::move(task);
}
