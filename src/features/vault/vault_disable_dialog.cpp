#include "features/vault/vault_disable_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/error_text.h"
#include "features/vault/vault_encryption_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

VaultDisableDialog::VaultDisableDialog(VaultEncryptionOperations* operations, QWidget* parent)
    : DialogCard(parent), _operations(operations)
{
    setObjectName(QStringLiteral("vault_disable_dialog"));
    setMaximumWidth(maxWidth);
    setHeaderIcon(AppIcon::LockOpen);
    setHeaderIconRole(AppColorRole::Error);
    setClosable(true);
    titleLabel()->setObjectName(QStringLiteral("vault_disable_title"));
    closeButton()->setObjectName(QStringLiteral("vault_disable_close"));
    // The close button stays usable while the call runs; the call then completes unseen.
    connect(this, &DialogCard::closeClicked, this, [this] { closeWith(false); });

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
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
    body()->addWidget(new DialogScrollBody(content), 1);

    _cancelButton = new AppButton(AppButton::Variant::Outlined);
    _cancelButton->setObjectName(QStringLiteral("vault_disable_cancel"));
    _cancelButton->setMinimumHeight(44);
    _confirmButton = new AppButton(AppButton::Variant::Danger);
    _confirmButton->setObjectName(QStringLiteral("vault_disable_confirm"));
    _confirmButton->setMinimumHeight(44);
    _confirmSpinner = new ButtonBusySpinner(_confirmButton);
    setButtonsFill(true);
    addButton(_cancelButton);
    addButton(_confirmButton);

    connect(_cancelButton, &QPushButton::clicked, this, [this] { closeWith(false); });
    connect(_confirmButton, &QPushButton::clicked, this, [this] { handleConfirmDisable(); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { handleConfirmDisable(); });
    connect(_modeLink, &QPushButton::clicked, this, [this] { toggleMode(); });
    RetranslateHook::install(this, [this] { retranslate(); });
}

void VaultDisableDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    setTitle(texts.vaultDisableE2ee());
    setSubtitle(texts.vaultDisableE2eeSub());
    closeButton()->setToolTip(texts.close());
    _warning->setText(texts.vaultDisableWarning());
    _cancelButton->setLabel(texts.cancel());
    _modeLink->setFont(AppFonts::ui(13));
    _cancelButton->setFont(AppFonts::ui(14));
    _confirmButton->setFont(AppFonts::ui(14, QFont::Bold));
    refresh();
}

void VaultDisableDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _fieldLabel->setText(_recoveryMode ? texts.vaultDisableRecoveryLabel() : texts.vaultDisablePasswordLabel());
    _field->setPlaceholderText(_recoveryMode ? QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX")
                                             : texts.vaultDisablePasswordHint());
    _field->setInputMethodHints(_recoveryMode ? (Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData)
                                              : (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));
    _modeLink->setLabel(_recoveryMode ? texts.vaultDisableUsePassword() : texts.vaultDisableUseRecovery());
    _error->showText(_errorText);
    _cancelButton->setEnabled(!_busy);
    _confirmButton->setEnabled(!_busy);
    _confirmSpinner->setBusy(_busy, texts.vaultDisableConfirmAction());
}

void VaultDisableDialog::toggleMode()
{
    _recoveryMode = !_recoveryMode;
    _errorText.reset();
    _field->wipe();
    if (_recoveryMode) {
        // The key is read off paper: shown as typed, no eye.
        _field->setRevealable(false);
        _field->setRevealed(true);
    } else {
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

QString VaultDisableDialog::failureText(std::exception_ptr failure)
{
    return ErrorText::of(failure).remove(QStringLiteral("ApiException:")).remove(QStringLiteral("Exception:")).trimmed();
}

QCoro::Task<void> VaultDisableDialog::handleConfirmDisable()
{
    if (_busy || !_operations)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool recovery = _recoveryMode;
    // A password is taken as typed; a key read off paper loses the blanks around it.
    const QString secret = recovery ? _field->text().trimmed() : _field->text();
    if (secret.isEmpty()) {
        _errorText = recovery ? texts.vaultDisableEnterRecovery() : texts.vaultDisableEnterPassword();
        refresh();
        co_return;
    }
    _busy = true;
    _errorText.reset();
    refresh();
    QPointer<VaultDisableDialog> self(this);
    std::exception_ptr failure;
    try {
        auto disable = _operations->disableVaultEncryption(recovery, secret);
        co_await std::move(disable);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _busy = false;
        _errorText = failureText(failure);
        refresh();
        co_return;
    }
    QPointer<QWidget> host = OverlayHost::of(this);
    closeWith(true);
    if (host)
        AppToast::show(host, texts.vaultDisableSuccess());
}

QCoro::Task<std::optional<bool>> VaultDisableDialog::show(QWidget* context, VaultEncryptionOperations* operations)
{
    auto* dialog = new VaultDisableDialog(operations);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("vault_disable_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    QPointer<VaultDisableDialog> ref(dialog);
    QMetaObject::invokeMethod(
        dialog,
        [ref] {
            if (ref)
                ref->_field->setFocus();
        },
        Qt::QueuedConnection);
    auto task = OverlayHost::show<bool>(context, dialog, std::move(options));
    co_return co_await std::move(task);
}
