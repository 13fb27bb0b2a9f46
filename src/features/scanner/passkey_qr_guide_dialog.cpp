/*
 * Shows a card with one button in an overlay and returns once it has been closed, whichever way
 * that happens.
 */
#include "features/scanner/passkey_qr_guide_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/paragraph_label.h"

#include <QVBoxLayout>

// Title and body are read once for the context's language and do not change while the card is
// open. The button pops the layer with true, but that value is dropped: the caller learns only
// that the guide is gone.
QCoro::Task<void> PasskeyQrGuideDialog::show(QWidget* context)
{
    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("passkey_qr_guide_dialog"));
    const AppLocalizations texts = AppLocalizations::of(context);
    card->setTitle(texts.passkeyQrIosGuideTitle());
    auto* body = new ParagraphLabel(texts.passkeyQrIosGuideBody(), 1.45);
    card->body()->addWidget(body);
    auto* close = new AppButton(AppButton::Variant::Primary, texts.iKnow());
    close->setObjectName(QStringLiteral("btn_passkey_guide_close"));
    card->addButton(close, 0);
    QObject::connect(close, &QPushButton::clicked, card, [card] { OverlayLayer::pop(card, true); });
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("passkey_qr_guide_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    auto task = OverlayHost::show<bool>(context, card, std::move(options));
    co_await std::move(task);
}
