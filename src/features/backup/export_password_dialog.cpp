/*
 * Asks how a backup is to be protected and answers with an ExportConfig: bound to this device, or
 * with a typed password. The two tiles exclude each other, and refreshChoice() derives from them
 * whether the password fields are visible and what the main button says. The button and Enter in
 * the confirmation both end in submit(), which closes the layer at once for the device tile and
 * only after two checks for a password. Cancelling pops without a value, which show() returns as
 * none.
 */
#include "features/backup/export_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/option_tile.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QButtonGroup>
#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<std::optional<ExportConfig>> ExportPasswordDialog::show(QWidget* context)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("export_password_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    auto task = OverlayHost::show<ExportConfig>(context, new ExportPasswordDialog, std::move(options));
    co_return co_await std::move(task);
}

ExportPasswordDialog::ExportPasswordDialog(QWidget* parent)
    : QWidget(parent), _card(new DialogCard), _choose(new QLabel), _device(new OptionTile), _password(new OptionTile),
      _fields(new QWidget), _passwordLabel(new QLabel), _passwordEdit(new SecretLineEdit),
      _passwordError(new InlineMessage(InlineMessage::Kind::Error)), _confirmLabel(new QLabel),
      _confirmEdit(new SecretLineEdit), _confirmError(new InlineMessage(InlineMessage::Kind::Error)),
      _cancel(new AppButton(AppButton::Variant::Text)), _primary(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("export_password_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Lock);
    QVBoxLayout* body = _card->body();
    body->setSpacing(10);
    body->addWidget(_choose);
    _device->setObjectName(QStringLiteral("export_option_device"));
    _password->setObjectName(QStringLiteral("export_option_password"));
    // A button group is exclusive by default, so checking one tile unchecks the other. The device
    // tile starts checked, so from then on exactly one is.
    auto* group = new QButtonGroup(this);
    group->addButton(_device);
    group->addButton(_password);
    _device->setChecked(true);
    body->addWidget(_device);
    body->addWidget(_password);

    auto* fields = new QVBoxLayout(_fields);
    fields->setContentsMargins(0, 4, 0, 0);
    fields->setSpacing(6);
    _passwordEdit->setObjectName(QStringLiteral("export_password_field"));
    _confirmEdit->setObjectName(QStringLiteral("export_confirm_field"));
    _passwordError->setObjectName(QStringLiteral("export_password_error"));
    _confirmError->setObjectName(QStringLiteral("export_confirm_error"));
    for (QWidget* widget : {static_cast<QWidget*>(_passwordLabel), static_cast<QWidget*>(_passwordEdit),
                            static_cast<QWidget*>(_passwordError), static_cast<QWidget*>(_confirmLabel),
                            static_cast<QWidget*>(_confirmEdit), static_cast<QWidget*>(_confirmError)})
        fields->addWidget(widget);
    // Nothing has been checked yet, so both messages start without a text.
    _passwordError->showText(std::nullopt);
    _confirmError->showText(std::nullopt);
    body->addWidget(_fields);

    _cancel->setObjectName(QStringLiteral("export_cancel"));
    _primary->setObjectName(QStringLiteral("export_confirm"));
    _card->addButton(_cancel, 0);
    _card->addButton(_primary, 0);
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    connect(_primary, &QPushButton::clicked, this, [this] { submit(); });
    // Enter in the first field goes on to the confirmation; in the confirmation it submits,
    // with the same checks as the button.
    connect(_passwordEdit, &QLineEdit::returnPressed, this, [this] { _confirmEdit->setFocus(Qt::TabFocusReason); });
    connect(_confirmEdit, &QLineEdit::returnPressed, this, [this] { submit(); });
    // Listening to one tile is enough: in an exclusive group the device tile toggles on every
    // change of choice, in either direction.
    connect(_device, &QAbstractButton::toggled, this, [this] { refreshChoice(); });
    // The tile was checked before the connection above existed, so the first state is applied by
    // hand.
    refreshChoice();
    RetranslateHook::install(this);
}

void ExportPasswordDialog::refreshChoice()
{
    // The typed texts stay while the dialog is open, also when the fields are hidden.
    _fields->setVisible(_password->isChecked());
    const AppLocalizations texts = AppLocalizations::of(this);
    // The label depends on the choice as well as on the language, which is why retranslate() ends
    // with this method too.
    _primary->setLabel(_password->isChecked() ? texts.confirmExport() : texts.exportBackupNow());
}

void ExportPasswordDialog::submit()
{
    if (_device->isChecked()) {
        // A device-bound backup needs no password, so texts typed earlier under the other tile are
        // neither checked nor passed on.
        OverlayLayer::pop(this, ExportConfig{true, std::nullopt});
        return;
    }
    const QString password = _passwordEdit->text();
    const QString confirmation = _confirmEdit->text();
    // Three emoji of two units each reach 6 and pass; "abc12" has 5 and fails.
    const bool longEnough = password.size() >= 6; // UTF-16 units, as typed
    const bool matches = confirmation == password;
    // Both messages are set on each press, so one that no longer applies is replaced by none.
    // "abc12" typed twice gives only the length error, "secret" and "secreT" only the mismatch,
    // "abc" and "abd" both.
    _passwordError->showText(longEnough ? std::nullopt
                                        : std::optional(AppLocalizations::of(this).passwordMinLength6()));
    _confirmError->showText(matches ? std::nullopt
                                    : std::optional(AppLocalizations::of(this).passwordsDoNotMatchError()));
    if (longEnough && matches)
        OverlayLayer::pop(this, ExportConfig{false, password});
}

void ExportPasswordDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.exportBackupSettings());
    _choose->setText(texts.chooseBackupEncryption());
    _device->setTexts(texts.localDeviceSafeBackup(), texts.localDeviceSafeBackupSub());
    _password->setTexts(texts.crossDeviceBackup(), texts.crossDeviceBackupSub());
    _passwordLabel->setText(texts.customEncryptionPassword());
    _passwordEdit->setPlaceholderText(texts.passwordMinLengthHint());
    _confirmLabel->setText(texts.confirmPasswordLabel());
    _confirmEdit->setPlaceholderText(texts.enterPasswordAgainHint());
    _cancel->setLabel(texts.cancel());
    refreshChoice();
}
