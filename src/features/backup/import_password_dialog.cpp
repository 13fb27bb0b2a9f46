/*
 * Asks for a backup's password and the import strategy, and can try the answer on the file before
 * closing. submit() runs from the button and from Enter; without a check it pops the layer with
 * the answer, with one it waits for the verdict first. While it waits, _checking blocks a second
 * submit, the field is read-only and the spinner turns. A refusal leaves the layer open for
 * another try, so show() goes on waiting.
 */
#include "features/backup/import_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/import_strategy_choice.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

QCoro::Task<std::optional<ImportConfig>> ImportPasswordDialog::show(QWidget* context, PasswordCheck check)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("import_password_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    auto task =
        OverlayHost::show<ImportConfig>(context, new ImportPasswordDialog(std::move(check)), std::move(options));
    co_return co_await std::move(task);
}

// Members are initialised in the order of the class, not of this list: _primary must stay declared
// before _spinner, which is built on it.
ImportPasswordDialog::ImportPasswordDialog(PasswordCheck check, QWidget* parent)
    : QWidget(parent), _check(std::move(check)), _card(new DialogCard), _strategy(new ImportStrategyChoice),
      _passwordLabel(new QLabel), _passwordEdit(new SecretLineEdit),
      _passwordError(new InlineMessage(InlineMessage::Kind::Error)), _cancel(new AppButton(AppButton::Variant::Text)),
      _primary(new AppButton(AppButton::Variant::Primary)), _spinner(new ButtonBusySpinner(_primary))
{
    setObjectName(QStringLiteral("import_password_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::BackupRestore);
    QVBoxLayout* body = _card->body();
    body->setSpacing(8);
    body->addWidget(_strategy);
    body->addSpacing(4);
    _passwordEdit->setObjectName(QStringLiteral("import_password_field"));
    _passwordError->setObjectName(QStringLiteral("import_password_error"));
    _passwordError->showText(std::nullopt);
    body->addWidget(_passwordLabel);
    body->addWidget(_passwordEdit);
    body->addWidget(_passwordError);
    _cancel->setObjectName(QStringLiteral("import_cancel"));
    _primary->setObjectName(QStringLiteral("import_confirm"));
    _card->addButton(_cancel, 0);
    _card->addButton(_primary, 0);
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    connect(_primary, &QPushButton::clicked, this, [this] { submit(); });
    connect(_passwordEdit, &QLineEdit::returnPressed, this, [this] { submit(); });
    RetranslateHook::install(this);
}

QCoro::Task<void> ImportPasswordDialog::submit()
{
    // The button and Enter share this method; a press during a check would otherwise start a
    // second one on the same file.
    if (_checking)
        co_return;
    const QString password = _passwordEdit->text();
    if (password.isEmpty()) {
        _passwordError->showText(AppLocalizations::of(this).pleaseEnterDecryptPassword());
        co_return;
    }
    const ImportConfig config{password, _strategy->merge()};
    if (_check) {
        // The dialog may be closed and deleted during the wait, so no member is touched after it
        // until self has been tested.
        QPointer<ImportPasswordDialog> self(this);
        setChecking(true);
        auto check = _check(config);
        const std::optional<QString> refused = co_await std::move(check);
        if (!self)
            co_return;
        // Lifted before the verdict is handled, so after a refusal the field can be typed in
        // again.
        setChecking(false);
        if (refused) {
            _passwordError->showText(*refused);
            _passwordEdit->wipe();
            _passwordEdit->setFocus(Qt::OtherFocusReason);
            co_return;
        }
    }
    // config was taken before the wait, so the answer is the one that was checked, even if a tile
    // was switched meanwhile.
    OverlayLayer::pop(this, config);
}

void ImportPasswordDialog::setChecking(bool checking)
{
    _checking = checking;
    _passwordEdit->setReadOnly(checking);
    _spinner->setBusy(checking, AppLocalizations::of(this).confirmDecrypt());
}

void ImportPasswordDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.importTotpBackup());
    _passwordLabel->setText(texts.backupDecryptPassword());
    _passwordEdit->setPlaceholderText(texts.enterPasswordSetOnExport());
    _cancel->setLabel(texts.cancel());
    // The button's label goes through the spinner together with the current state, so new texts
    // during a check do not end the busy state.
    _spinner->setBusy(_checking, texts.confirmDecrypt());
}
