/*
 * Asks for the user's consent in an overlay and turns the way it was closed into a plain yes or
 * no. show() creates the widget, hands it to the overlay host and waits; the two buttons end that
 * wait by popping the layer with their answer. The constructor builds the layout without wording,
 * and retranslate fills in the texts, so the open dialog can follow a language change.
 */
#include "features/scanner/camera_permission_rationale_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QCoro::Task<bool> CameraPermissionRationaleDialog::show(QWidget* context)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("camera_rationale_layer");
    // A stray click beside the card must not count as a refusal.
    options.barrierDismissible = false;
    options.placement = AdaptiveModalSheet::centeredPlacement(440);
    auto task = OverlayHost::show<bool>(context, new CameraPermissionRationaleDialog, std::move(options));
    const std::optional<bool> answer = co_await std::move(task);
    // A layer closed without an answer reads as no, so the caller asks for the camera only after a
    // clear yes.
    co_return answer.value_or(false);
}

// Sets up the purpose, a framed box with three points and the fallback text, in that order.
CameraPermissionRationaleDialog::CameraPermissionRationaleDialog(QWidget* parent)
    : QWidget(parent), _card(new DialogCard), _purpose(new ParagraphLabel(1.5)), _fallback(new ParagraphLabel(1.4)),
      _notNow(new AppButton(AppButton::Variant::Text)), _agree(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("camera_rationale_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Camera);
    _card->setTitleSize(18);

    _purpose->setObjectName(QStringLiteral("camera_rationale_purpose"));
    TextColorBinding::bind(_purpose, AppColorRole::MutedText);
    _card->body()->addWidget(_purpose);
    _card->body()->addSpacing(12);

    auto* box = new SurfaceBox(AppColorRole::RecordRow, AppColorRole::RecordRowBorder);
    box->setCornerRadius(10);
    auto* points = new QVBoxLayout(box);
    points->setContentsMargins(12, 12, 12, 12);
    points->setSpacing(6);
    // The labels are kept in _points in the order of their rows, and their object names count from
    // one: the first is camera_rationale_point_1.
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* dot = new AppIconView(AppIcon::CircleOutline, 8, AppColorRole::Accent);
        auto* text = new QLabel;
        text->setWordWrap(true);
        text->setFont(AppFonts::ui(12.5, QFont::Medium));
        text->setObjectName(QStringLiteral("camera_rationale_point_%1").arg(i + 1));
        row->addWidget(dot, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        points->addLayout(row);
        _points << text;
    }
    _card->body()->addWidget(box);
    _card->body()->addSpacing(10);
    _fallback->setFont(AppFonts::ui(12.5));
    TextColorBinding::bind(_fallback, AppColorRole::MutedText);
    _card->body()->addWidget(_fallback);

    _notNow->setObjectName(QStringLiteral("btn_camera_not_now"));
    _agree->setObjectName(QStringLiteral("btn_camera_agree"));
    _card->addButton(_notNow, 0);
    _card->addButton(_agree, 0);
    // Pops this widget and not the inner card, because this is what show() gave to the overlay
    // host.
    connect(_notNow, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, false); });
    connect(_agree, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
    // Comes after the loop above, so that _points is complete when texts are set.
    RetranslateHook::install(this);
}

void CameraPermissionRationaleDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.cameraPermissionDialogTitle());
    _purpose->setParagraph(texts.cameraPermissionPurpose());
    const QStringList points{texts.cameraPermissionPoint1(), texts.cameraPermissionPoint2(),
                             texts.cameraPermissionPoint3()};
    // The index runs over the labels but reads the list of texts, so both need the same length. A
    // fourth row in the constructor needs a fourth text here, or the read goes past the end.
    for (int i = 0; i < _points.size(); ++i)
        _points[i]->setText(points[i]);
    _fallback->setParagraph(texts.cameraPermissionFallback());
    _notNow->setLabel(texts.notNow());
    _agree->setLabel(texts.agreeAndAuthorize());
}
