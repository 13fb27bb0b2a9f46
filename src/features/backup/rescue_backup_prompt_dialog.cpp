/*
 * Offers to restore the rescue copy and carries out the answer. show() is the whole flow: it puts
 * the dialog on a layer, waits for it to close, then either records the refusal or awaits the
 * restore and reports the outcome in a toast. The buttons only pop the layer with a RescueChoice;
 * the operations are called from show(), so they must stay alive until its task is done.
 */
#include "features/backup/rescue_backup_prompt_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/rescue_prompt_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {
// There is no value for a dialog closed in another way; show() sees that as an empty optional.
enum class RescueChoice { later, restore };
} // namespace

QCoro::Task<void> RescueBackupPromptDialog::show(QWidget* context, RescuePromptOperations* operations)
{
    // The context may be deleted during either wait, and the toast needs it, so it is tracked from
    // the start.
    QPointer<QWidget> guard(context);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("rescue_prompt_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    // Neither a tap outside nor Escape counts as an answer, so a stray press is not taken for a
    // refusal.
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    auto task = OverlayHost::show<RescueChoice>(context, new RescueBackupPromptDialog, std::move(options));
    const std::optional<RescueChoice> choice = co_await std::move(task);
    // Closed without an answer: the refusal is not recorded and nothing is restored.
    if (!choice)
        co_return;
    if (*choice == RescueChoice::later) {
        operations->dismissRescueBackupPrompt();
        co_return;
    }
    // The dialog is already closed: the restore runs with nothing on screen to press twice.
    auto restore = operations->restoreFromFixedRescueBackup();
    const bool restored = co_await std::move(restore);
    // The restore has run by now; only the message is dropped when the context is gone.
    if (!guard)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(guard);
    if (restored)
        AppToast::showSuccess(guard, texts.rescueVaultRestored());
    else
        AppToast::showWarning(guard, texts.noBackupFileSelected());
}

RescueBackupPromptDialog::RescueBackupPromptDialog(QWidget* parent)
    : QWidget(parent), _card(new DialogCard), _description(new InlineMessage(InlineMessage::Kind::Info)),
      _later(new AppButton(AppButton::Variant::Outlined)), _restore(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("rescue_prompt_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::ShieldOutline);
    _description->setIcon(std::nullopt);
    _card->body()->addWidget(_description);
    _later->setObjectName(QStringLiteral("rescue_not_now"));
    _restore->setObjectName(QStringLiteral("rescue_restore"));
    _restore->setAppIcon(AppIcon::BackupRestore);
    _card->setButtonsFill(true);
    _card->addButton(_later, 1);
    _card->addButton(_restore, 1);
    connect(_later, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, RescueChoice::later); });
    connect(_restore, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, RescueChoice::restore); });
    RetranslateHook::install(this);
}

void RescueBackupPromptDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.foundLocalVault());
    _card->setSubtitle(texts.protectedByDeviceKey());
    _description->setText(texts.restoreOldDataDesc());
    _later->setLabel(texts.notRestoreNow());
    _restore->setLabel(texts.oneKeyRestoreOldData());
}
