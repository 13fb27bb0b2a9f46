/*
 * Runs the two-step setup of vault encryption as a small state machine over _step, _busy,
 * _backedUp, _errorText and _recoveryKey. Handlers change these fields and then call refresh(),
 * which derives titles, visibility and enabled states from them. Submitting step 1 validates the
 * password, awaits the encryption operation and, on success, stores the recovery key and moves to
 * step 2. Step 2 lets the user copy the key and finish once the backup box is ticked. Coroutines
 * that touch the dialog after an await first check through a QPointer that it still exists.
 */
#include "features/vault/vault_setup_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/utils/error_text.h"
#include "features/vault/vault_encryption_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/check_row.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Hands back two things: the page as the result and its layout through the reference, so the
// caller can fill it. The page has no parent until the caller adds it to a layout.
QWidget* column(QVBoxLayout*& layout)
{
    auto* page = new QWidget;
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return page;
}

QLabel* fieldLabel()
{
    auto* label = new PlainLabel;
    label->setWordWrap(true);
    label->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    return label;
}

// The name becomes the objectName. The field starts without a parent and gets one from the layout
// it is added to.
SecretLineEdit* secretField(const QString& name)
{
    auto* field = new SecretLineEdit;
    field->setObjectName(name);
    field->setMinimumHeight(40);
    // No autofill: this password must never land in a password manager's suggestions.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}
} // namespace

// Builds both steps up front in one vertical stack. refresh() shows one of them at a time, and a
// hidden page takes no room in the layout. The operations pointer and the clipboard service are
// borrowed, so both must outlive the dialog; with a null operations pointer, submitting does
// nothing.
VaultSetupDialog::VaultSetupDialog(VaultEncryptionOperations* operations, ClipboardGuardService& clipboard,
                                   QWidget* parent)
    : DialogCard(parent), _operations(operations), _clipboard(clipboard)
{
    setObjectName(QStringLiteral("vault_setup_dialog"));
    setMaximumWidth(maxWidth);
    titleLabel()->setObjectName(QStringLiteral("vault_setup_title"));
    subtitleLabel()->setObjectName(QStringLiteral("vault_setup_subtitle"));

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);

    QVBoxLayout* one = nullptr;
    _step1 = column(one);
    _info = new InlineMessage(InlineMessage::Kind::Info);
    _info->setObjectName(QStringLiteral("vault_setup_info"));
    one->addWidget(_info);
    _passwordLabel = fieldLabel();
    one->addWidget(_passwordLabel);
    _passwordField = secretField(QStringLiteral("vault_setup_password_field"));
    one->addWidget(_passwordField);
    _confirmLabel = fieldLabel();
    one->addWidget(_confirmLabel);
    _confirmField = secretField(QStringLiteral("vault_setup_confirm_field"));
    one->addWidget(_confirmField);
    _error = new PlainLabel;
    _error->setObjectName(QStringLiteral("vault_setup_error"));
    _error->setWordWrap(true);
    _error->setFont(AppFonts::ui(13));
    TextColorBinding::bind(_error, AppColorRole::Error);
    one->addWidget(_error);
    stack->addWidget(_step1);

    QVBoxLayout* two = nullptr;
    _step2 = column(two);
    auto* keyBox = new SurfaceBox(AppColorRole::AccentSoft, AppColorRole::Accent);
    keyBox->setObjectName(QStringLiteral("vault_setup_key_box"));
    auto* keyColumn = new QVBoxLayout(keyBox);
    keyColumn->setContentsMargins(14, 16, 14, 12);
    keyColumn->setSpacing(10);
    _keyLabel = new PlainLabel;
    _keyLabel->setObjectName(QStringLiteral("vault_setup_recovery_key"));
    _keyLabel->setAlignment(Qt::AlignCenter);
    _keyLabel->setWordWrap(true);
    QFont keyFont = AppFonts::mono(16, QFont::Bold);
    keyFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    _keyLabel->setFont(keyFont);
    // Focusable for Ctrl+C, but not mouse-selectable: on X11 a selection is published to
    // every client at once, past the sensitive clipboard.
    _keyLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    // Without text interaction a label takes no focus by itself. With it focused, Ctrl+C is passed
    // up to keyPressEvent().
    _keyLabel->setFocusPolicy(Qt::StrongFocus);
    _keyLabel->setContextMenuPolicy(Qt::NoContextMenu);
    keyColumn->addWidget(_keyLabel);
    _copyButton = new AppButton(AppButton::Variant::Outlined);
    _copyButton->setObjectName(QStringLiteral("vault_setup_copy_key"));
    _copyButton->setAppIcon(AppIcon::Copy);
    keyColumn->addWidget(_copyButton, 0, Qt::AlignHCenter);
    two->addWidget(keyBox);
    _warning = new InlineMessage(InlineMessage::Kind::Warning);
    _warning->setObjectName(QStringLiteral("vault_setup_warning"));
    two->addWidget(_warning);
    _backedUpRow = new CheckRow;
    _backedUpRow->setObjectName(QStringLiteral("vault_setup_backed_up"));
    two->addWidget(_backedUpRow);
    stack->addWidget(_step2);

    body()->addWidget(new DialogScrollBody(content), 1);

    _cancelButton = new AppButton(AppButton::Variant::Text);
    _cancelButton->setObjectName(QStringLiteral("vault_setup_cancel"));
    _cancelButton->setMinimumHeight(40);
    _nextButton = new AppButton(AppButton::Variant::Primary);
    _nextButton->setObjectName(QStringLiteral("vault_setup_next"));
    _nextButton->setMinimumHeight(40);
    _nextButton->setPadding(16, 8);
    _nextSpinner = new ButtonBusySpinner(_nextButton);
    _finishButton = new AppButton(AppButton::Variant::Primary);
    _finishButton->setObjectName(QStringLiteral("vault_setup_finish"));
    _finishButton->setMinimumHeight(44);
    addButton(_cancelButton, 0);
    addButton(_nextButton, 0);
    addButton(_finishButton, 1);

    connect(_cancelButton, &QPushButton::clicked, this, [this] { closeWith(false); });
    connect(_nextButton, &QPushButton::clicked, this, [this] { handleStep1Submit(); });
    // Enter walks the form: from the password to the confirmation, and from there to the same
    // submit as the button.
    connect(_passwordField, &QLineEdit::returnPressed, this, [this] { _confirmField->setFocus(); });
    connect(_confirmField, &QLineEdit::returnPressed, this, [this] { handleStep1Submit(); });
    connect(_copyButton, &QPushButton::clicked, this, [this] { handleCopyRecoveryKey(); });
    // The tick is copied into _backedUp, which refresh() uses to enable Finish and handleFinish()
    // checks again.
    connect(_backedUpRow, &CheckRow::toggled, this, [this](bool checked) {
        _backedUp = checked;
        refresh();
    });
    connect(_finishButton, &QPushButton::clicked, this, [this] { handleFinish(); });

    // Comes last because retranslate() and the refresh() inside it touch widgets of both steps.
    RetranslateHook::install(this, [this] { retranslate(); });
}

// The key is gone with the dialog; its label is emptied first so the text does not outlive it.
VaultSetupDialog::~VaultSetupDialog()
{
    _recoveryKey.reset();
    _keyLabel->clear();
}

// Sets the texts that stay the same in both steps. Those that depend on the state, such as the
// title and the label of Next, are left to the refresh() at the end.
void VaultSetupDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _info->setText(texts.vaultSetupInfo());
    _passwordLabel->setText(texts.vaultSetupPasswordLabel());
    _passwordField->setPlaceholderText(texts.vaultSetupPasswordHint());
    _confirmLabel->setText(texts.vaultSetupConfirmLabel());
    _confirmField->setPlaceholderText(texts.vaultSetupConfirmHint());
    _cancelButton->setLabel(texts.cancel());
    _copyButton->setLabel(texts.vaultSetupCopyKey());
    _warning->setText(texts.vaultSetupWarning());
    _backedUpRow->setText(texts.vaultSetupBackedUp());
    _finishButton->setLabel(texts.vaultSetupFinish());
    _cancelButton->setFont(AppFonts::ui(14));
    _nextButton->setFont(AppFonts::ui(14, QFont::Bold));
    _finishButton->setFont(AppFonts::ui(14.5, QFont::Bold));
    refresh();
}

// Brings the widgets in line with the state fields and changes none of them, so it can be called
// repeatedly. A handler that changes a field has to call it, or the screen keeps showing the old
// state.
void VaultSetupDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool first = _step == 1;
    setHeaderIcon(first ? AppIcon::ShieldOutline : AppIcon::Key);
    setTitle(first ? texts.vaultSetupTitle() : texts.vaultSetupBackupTitle());
    setSubtitle(first ? texts.vaultSetupStep1() : texts.vaultSetupStep2());
    _step1->setVisible(first);
    _step2->setVisible(!first);
    _cancelButton->setVisible(first);
    _nextButton->setVisible(first);
    _finishButton->setVisible(!first);
    setButtonsFill(!first);

    _error->setText(_errorText.value_or(QString()));
    _error->setVisible(_errorText.has_value());
    // While the operation runs Cancel is off as well, so the user cannot leave before the recovery
    // key has arrived and been shown.
    _cancelButton->setEnabled(!_busy);
    _nextButton->setEnabled(!_busy);
    _passwordField->setReadOnly(_busy);
    _confirmField->setReadOnly(_busy);
    // The spinner gets the label of Next along with the busy state; retranslate() does not set
    // that label itself.
    _nextSpinner->setBusy(_busy, texts.vaultSetupNext());

    // Empty in step 1, where no key exists yet.
    _keyLabel->setText(_recoveryKey.value_or(QString()));
    _finishButton->setEnabled(_backedUp);
}

// Ends the dialog with the value show() returns. If pop() reports that it closed no layer, as for
// a dialog used outside an overlay, the widget is just hidden.
void VaultSetupDialog::closeWith(bool value)
{
    if (!OverlayLayer::pop(this, value))
        hide();
}

// Checks the input, then awaits the encryption. A failed check or operation leaves step 1 open
// with the typed passwords in place and a message below them.
QCoro::Task<void> VaultSetupDialog::handleStep1Submit()
{
    // Enter in the field is not blocked like the button: one call at a time.
    if (_busy || _step != 1 || !_operations)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // As typed: blanks are part of a password. Length in UTF-16 units.
    const QString password = _passwordField->text();
    // With the minimum of 8, seven letters are refused, while four emoji of two UTF-16 units each
    // pass.
    if (password.size() < minPasswordLength) {
        _errorText = texts.vaultSetupTooShort();
        refresh();
        co_return;
    }
    if (password != _confirmField->text()) {
        _errorText = texts.passwordsDoNotMatchError();
        refresh();
        co_return;
    }
    // Set before the await, so a second Enter during the operation stops at the check on top. The
    // old error is cleared in the same refresh.
    _busy = true;
    _errorText.reset();
    refresh();

    // The coroutine does not keep the dialog alive, so after the await no member may be touched
    // until this pointer has been checked.
    QPointer<VaultSetupDialog> self(this);
    std::optional<QString> recoveryKey;
    std::exception_ptr failure;
    try {
        auto enable = _operations->enableVaultEncryption(password);
        recoveryKey = co_await std::move(enable);
    } catch (...) {
        // Only stored here, so that the check for a closed dialog comes before the error is
        // written into its fields.
        failure = std::current_exception();
    }
    // Closed meanwhile: the key is not kept anywhere.
    if (!self)
        co_return;
    _busy = false;
    if (failure) {
        // Drops the technical prefix: "Exception: No connection" is shown as "No connection".
        _errorText = ErrorText::of(failure).remove(QStringLiteral("Exception:")).trimmed();
        refresh();
        co_return;
    }
    // Key and step change together before the next refresh(), so step 2 does not appear with an
    // empty key box.
    _recoveryKey = std::move(recoveryKey);
    _step = 2;
    // The password is no longer needed by the dialog.
    _passwordField->wipe();
    _confirmField->wipe();
    refresh();
    // Step 2 is visible only after the refresh() above. Focus on the key makes Ctrl+C work at
    // once.
    _keyLabel->setFocus();
}

// Shared by the copy button and Ctrl+C. Without a key, as in step 1, it does nothing.
QCoro::Task<void> VaultSetupDialog::handleCopyRecoveryKey()
{
    if (!_recoveryKey)
        co_return;
    QPointer<VaultSetupDialog> self(this);
    auto copy = _clipboard.copySensitive(*_recoveryKey);
    const bool landed = co_await std::move(copy);
    // The toast confirms a copy that really landed, and needs the dialog as its context. A refused
    // copy or a closed dialog shows nothing.
    if (self && landed)
        AppToast::show(this, AppLocalizations::of(this).vaultSetupKeyCopied());
}

// Checks the step and the tick itself, since it is public and can be called without the button.
void VaultSetupDialog::handleFinish()
{
    if (_step != 2 || !_backedUp)
        return;
    // Shown before closing, because the dialog serves as the toast's context.
    AppToast::show(this, AppLocalizations::of(this).vaultSetupEnabled());
    closeWith(true);
}

void VaultSetupDialog::keyPressEvent(QKeyEvent* event)
{
    // In step 2 the shortcut is taken here and accepted, so it goes no further; other keys keep
    // the card's handling.
    if (_step == 2 && event->matches(QKeySequence::Copy)) {
        handleCopyRecoveryKey();
        event->accept();
        return;
    }
    DialogCard::keyPressEvent(event);
}

QCoro::Task<std::optional<bool>> VaultSetupDialog::show(QWidget* context, VaultEncryptionOperations* operations,
                                                        ClipboardGuardService& clipboard)
{
    auto* dialog = new VaultSetupDialog(operations, clipboard);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("vault_setup_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    // Neither a tap outside nor Escape may close the layer, as either could drop a recovery key
    // the user has not saved yet.
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    QPointer<VaultSetupDialog> ref(dialog);
    // Queued, so the focus is set from the event loop after the dialog has been handed to the
    // overlay below. It has to be posted first, because the await lasts until the dialog closes.
    QMetaObject::invokeMethod(
        dialog,
        [ref] {
            if (ref)
                ref->_passwordField->setFocus();
        },
        Qt::QueuedConnection);
    auto task = OverlayHost::show<bool>(context, dialog, std::move(options));
    co_return co_await std::move(task);
}
