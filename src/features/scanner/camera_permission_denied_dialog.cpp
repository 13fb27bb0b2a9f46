/*
 * Shows a two-button card in an overlay, waits for the boolean it is closed with and opens the
 * app's system settings if that is true.
 */
#include "features/scanner/camera_permission_denied_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QVBoxLayout>

// The texts are read once, when the card is built, so a language change while it is open does not
// reach them. The context widget is not used after the first wait, so it may be gone by the time
// the user answers.
QCoro::Task<void> CameraPermissionDeniedDialog::show(QWidget* context)
{
    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("camera_settings_dialog"));
    const AppLocalizations texts = AppLocalizations::of(context);
    card->setTitle(texts.cameraPermissionDeniedTitle());
    auto* body = new QLabel(texts.cameraPermissionDeniedSettingsPrompt());
    body->setWordWrap(true);
    card->body()->addWidget(body);
    auto* cancel = new AppButton(AppButton::Variant::Text, texts.cancel());
    cancel->setObjectName(QStringLiteral("btn_camera_settings_cancel"));
    auto* open = new AppButton(AppButton::Variant::Primary, texts.openSettings());
    open->setObjectName(QStringLiteral("btn_camera_settings_open"));
    card->addButton(cancel, 0);
    card->addButton(open, 0);
    QObject::connect(cancel, &QPushButton::clicked, card, [card] { OverlayLayer::pop(card, false); });
    QObject::connect(open, &QPushButton::clicked, card, [card] { OverlayLayer::pop(card, true); });
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("camera_settings_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(420);
    auto task = OverlayHost::show<bool>(context, card, std::move(options));
    const std::optional<bool> openSettings = co_await std::move(task);
    // Closing the layer without a button gives no value, which counts as Cancel.
    if (openSettings.value_or(false)) {
        auto settings = PlatformUtils::openAppSettings();
        co_await std::move(settings);
    }
}
