/*
 * Asks for the master password or the recovery key and switches vault encryption off with it. One
 * mode flag decides which secret the single field takes, and refresh() redraws the label,
 * placeholder, input hints and link from it, along with the error and busy state kept by the base
 * dialog. Confirm or Enter leads to handleConfirmDisable(), which turns away an empty secret
 * itself and otherwise lets the base's runConfirmed() drive the call.
 */
#include "features/vault/vault_disable_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/error_text.h"
#include "features/vault/vault_encryption_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QPointer>
#include <QVBoxLayout>

VaultDisableDialog::VaultDisableDialog(VaultEncryptionOperations* operations, QWidget* parent)
    : DangerConfirmDialog(QStringLiteral("vault_disable"), maxWidth, parent), _operations(operations)
{
    setHeaderIcon(AppIcon::LockOpen);
    setHeaderIconRole(AppColorRole::Error);
    setClosable(true);
    titleLabel()->setObjectName(QStringLiteral("vault_disable_title"));
    closeButton()->setObjectName(QStringLiteral("vault_disable_close"));
    // The close button stays usable while the call runs; the call then completes unseen.
    connect(this, &DialogCard::closeClicked, this, [this] { closeWith(false); });

    QVBoxLayout* column = this->column();
    _warning = new InlineMessage(InlineMessage::Kind::Warning);
    _warning->setObjectName(QStringLiteral("vault_disable_warning"));
    column->addWidget(_warning);
    _fieldLabel = new PlainLabel;
    _fieldLabel->setObjectName(QStringLiteral("vault_disable_field_label"));
    _fieldLabel->setWordWrap(true);
    _fieldLabel->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    column->addWidget(_fieldLabel);
    _field = new SecretLineEdit;
    _field->setObjectName(QStringLiteral("vault_disable_field"));
    _field->setMinimumHeight(40);
    column->addWidget(_field);
    _modeLink = new AppButton(AppButton::Variant::Link);
    _modeLink->setObjectName(QStringLiteral("vault_disable_mode_link"));
    _modeLink->setPadding(0, 2);
    column->addWidget(_modeLink, 0, Qt::AlignRight);
    _error = new InlineMessage(InlineMessage::Kind::Error);
    _error->setObjectName(QStringLiteral("vault_disable_error"));
    _error->showText(std::nullopt);
    column->addWidget(_error);

    connect(cancelButton(), &QPushButton::clicked, this, [this] { closeWith(false); });
    connect(confirmButton(), &QPushButton::clicked, this, [this] { handleConfirmDisable(); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { handleConfirmDisable(); });
    connect(_modeLink, &QPushButton::clicked, this, [this] { toggleMode(); });
    RetranslateHook::install(this, [this] { retranslate(); });
}

// Sets the texts that are the same in both modes and leaves the rest to refresh(), so a new
// language keeps the chosen mode and what was typed.
void VaultDisableDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setTitle(texts.vaultDisableE2ee());
    setSubtitle(texts.vaultDisableE2eeSub());
    closeButton()->setToolTip(texts.close());
    _warning->setText(texts.vaultDisableWarning());
    _modeLink->setFont(AppFonts::ui(13));
    retranslateButtons();
    refresh();
}

// Changes to the mode or the error show only after this runs, so code that sets either one calls
// it afterwards.
void VaultDisableDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _fieldLabel->setText(_recoveryMode ? texts.vaultDisableRecoveryLabel() : texts.vaultDisablePasswordLabel());
    _field->setPlaceholderText(_recoveryMode ? QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX")
                                             : texts.vaultDisablePasswordHint());
    _field->setInputMethodHints(_recoveryMode ? (Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData)
                                              : (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));
    _modeLink->setLabel(_recoveryMode ? texts.vaultDisableUsePassword() : texts.vaultDisableUseRecovery());
    _error->showText(errorText());
    refreshButtons(!isBusy(), texts.vaultDisableConfirmAction());
}

void VaultDisableDialog::toggleMode()
{
    _recoveryMode = !_recoveryMode;
    setErrorText(std::nullopt);
    // Wiped before the field's visibility changes: a half-typed master password would otherwise
    // appear in clear text when recovery mode reveals the field.
    _field->wipe();
    if (_recoveryMode) {
        // The key is read off paper: shown as typed, no eye.
        _field->setRevealable(false);
        _field->setRevealed(true);
    } else {
        // Back to the password: masked again first, then the eye returns for the user to reveal
        // it.
        _field->setRevealed(false);
        _field->setRevealable(true);
    }
    refresh();
    _field->setFocus();
}

void VaultDisableDialog::closeWith(bool value)
{
    if (!OverlayLayer::pop(this, value))
        hide();
}

QString VaultDisableDialog::describeFailure(std::exception_ptr failure) const
{
    return failureText(failure);
}

QString VaultDisableDialog::failureText(std::exception_ptr failure)
{
    // The longer prefix has to go first. "ApiException: Wrong password" becomes " Wrong password"
    // and is then trimmed; removing "Exception:" first would leave "Api Wrong password".
    return ErrorText::of(failure).remove(QStringLiteral("ApiException:")).remove(QStringLiteral("Exception:")).trimmed();
}

QCoro::Task<void> VaultDisableDialog::handleConfirmDisable()
{
    // Enter in the field gets here as well as the button, so a second press during a running call
    // is dropped at this point.
    if (isBusy() || !_operations)
        co_return;
    // Fetched before the wait, because the success toast needs the texts when the dialog may
    // already be gone.
    const AppLocalizations texts = AppLocalizations::of(this);
    // Mode and secret are read together and handed on as copies, so the call uses a matching pair
    // even if the field or mode changes later.
    const bool recovery = _recoveryMode;
    // A password is taken as typed; a key read off paper loses the blanks around it.
    const QString secret = recovery ? _field->text().trimmed() : _field->text();
    // Three blanks count as empty for a recovery key, which was trimmed, but go through as a
    // password, which was not.
    if (secret.isEmpty()) {
        setErrorText(recovery ? texts.vaultDisableEnterRecovery() : texts.vaultDisableEnterPassword());
        refresh();
        co_return;
    }
    auto disable =
        runConfirmed([this, recovery, secret] { return _operations->disableVaultEncryption(recovery, secret); });
    // From here on only locals are used, not the dialog's members. The returned widget carries the
    // toast; when it is null, no success is announced.
    QPointer<QWidget> host = co_await std::move(disable);
    if (host)
        AppToast::show(host, texts.vaultDisableSuccess());
}

QCoro::Task<std::optional<bool>> VaultDisableDialog::show(QWidget* context, VaultEncryptionOperations* operations)
{
    // The dialog is kept in a local because the options below need its field, which gets the focus
    // when the layer opens.
    auto* dialog = new VaultDisableDialog(operations);
    auto task = DangerConfirmDialog::show(context, dialog,
                                          {.layerName = QStringLiteral("vault_disable_layer"),
                                           .maxWidth = maxWidth,
                                           .guarded = false,
                                           .focus = dialog->_field});
    co_return co_await std::move(task);
}
