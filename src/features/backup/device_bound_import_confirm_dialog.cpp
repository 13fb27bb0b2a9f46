/*
 * Shows a centred confirmation with the file name, the record count and the choice of merge or
 * overwrite, and turns the answer into an ImportConfig. show() puts the dialog on an overlay layer
 * and waits until a button, or another way of closing, ends that layer. The buttons carry the
 * result out through OverlayLayer::pop, and the texts are set in retranslate().
 */
#include "features/backup/device_bound_import_confirm_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/import_strategy_choice.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QVBoxLayout>

QCoro::Task<std::optional<ImportConfig>> DeviceBoundImportConfirmDialog::show(QWidget* context, QString fileName,
                                                                            int recordCount)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("device_bound_import_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    // The type named here is the one the confirm button hands to pop(); a pop without a value ends
    // the wait with none.
    auto task = OverlayHost::show<ImportConfig>(context, new DeviceBoundImportConfirmDialog(fileName, recordCount),
                                                std::move(options));
    co_return co_await std::move(task);
}

DeviceBoundImportConfirmDialog::DeviceBoundImportConfirmDialog(QString fileName, int recordCount, QWidget* parent)
    : QWidget(parent), _fileName(std::move(fileName)), _recordCount(recordCount), _card(new DialogCard),
      _notice(new InlineMessage(InlineMessage::Kind::Success)), _strategy(new ImportStrategyChoice),
      _cancel(new AppButton(AppButton::Variant::Text)), _primary(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("device_bound_import_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::ShieldOutline);
    QVBoxLayout* body = _card->body();
    body->setSpacing(10);
    _notice->setObjectName(QStringLiteral("device_bound_import_notice"));
    _notice->setIcon(AppIcon::CheckCircle);
    body->addWidget(_notice);
    body->addWidget(_strategy);
    _cancel->setObjectName(QStringLiteral("device_import_cancel"));
    _primary->setObjectName(QStringLiteral("device_import_confirm"));
    _card->addButton(_cancel, 0);
    _card->addButton(_primary, 0);
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    // The password stays empty because this device has already opened the file; merge() is read at
    // the press, so the last chosen tile counts.
    connect(_primary, &QPushButton::clicked, this,
            [this] { OverlayLayer::pop(this, ImportConfig{QString(), _strategy->merge()}); });
    RetranslateHook::install(this);
}

void DeviceBoundImportConfirmDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.deviceHardwareVerified());
    _card->setSubtitle(texts.keylessAuthSuccess());
    // The name and the count are kept as members for this line, which builds the sentence anew
    // whenever the texts are set.
    _notice->setText(texts.deviceDecryptedNotice(_fileName, _recordCount));
    _cancel->setLabel(texts.cancel());
    _primary->setLabel(texts.confirmImport());
}
