/*
 * Builds the about card once and keeps its wording apart from its structure. The constructor
 * creates the labels, the icon, the feature rows and the button without any text; retranslate()
 * fills them and can run again whenever the texts must change. The static show() puts a new dialog
 * on an overlay layer and finishes when that layer closes. The feature rows rely on an order
 * shared between the icon array and the text list.
 */
#include "features/settings/about_app_dialog.h"

#include "config/app_config.h"
#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/dialog_card.h"
#include "widgets/icon_square.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
// One row is built for each icon, and retranslate() pairs rows with texts by index. An icon added
// here needs a text at the same place there, or lines.at(i) runs past its end.
constexpr AppIcon featureIcons[] = {AppIcon::CheckCircle, AppIcon::Lock, AppIcon::Fingerprint, AppIcon::EyeOff};

// The label has no parent yet; the layout it is added to gives it one. Plain text format keeps
// characters such as < in a translation from being read as markup.
QLabel* centredLabel(const QString& name, double pixels, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(AppFonts::ui(pixels, weight));
    return label;
}
} // namespace

QCoro::Task<void> AboutAppDialog::show(QWidget* context)
{
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("about_app_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    // The bool only satisfies the layer's result type: the answer is dropped, since every way of
    // closing means the same here.
    auto task = OverlayHost::show<bool>(context, new AboutAppDialog, std::move(options));
    co_await std::move(task);
}

AboutAppDialog::AboutAppDialog(QWidget* parent)
    : QWidget(parent), _card(new DialogCard), _name(centredLabel(QStringLiteral("about_app_name"), 20, QFont::Bold)),
      _version(centredLabel(QStringLiteral("about_app_version"), 12, QFont::DemiBold)),
      _developer(centredLabel(QStringLiteral("about_app_developer"), 12.5)),
      _filing(centredLabel(QStringLiteral("about_app_filing"), 12)),
      _description(centredLabel(QStringLiteral("about_app_description"), 13.5)),
      _gotIt(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("about_app_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setBorderVisible(true);
    _card->setButtonsFill(true);
    _card->setPadding(QMargins(22, 24, 22, 20));
    QVBoxLayout* body = _card->body();

    // A missing resource gives a null pixmap rather than an error, and that selects the fallback
    // tile below.
    const QPixmap icon(QString::fromLatin1(iconAsset));
    if (!icon.isNull()) {
        auto* image = new QLabel;
        image->setObjectName(QStringLiteral("about_app_icon"));
        // 64 by 64 is a bounding box, not a forced size: a 512 by 256 image would become 64 by 32.
        image->setPixmap(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        body->addWidget(image, 0, Qt::AlignHCenter);
    } else {
        // No icon in this build: the shield on an accent tile stands in for it.
        auto* tile = new IconSquare(AppIcon::ShieldOutline, AppColorRole::Accent, 64, 34);
        tile->setObjectName(QStringLiteral("about_app_icon_fallback"));
        tile->setCornerRadius(16);
        tile->setTint(0.16);
        body->addWidget(tile, 0, Qt::AlignHCenter);
    }
    body->addWidget(_name);
    // The version label sits in its own tinted box. The centre alignment keeps the box as wide as
    // its text instead of stretching it across the card.
    auto* chip = new SurfaceBox(AppColorRole::AccentSoft);
    chip->setCornerRadius(10);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(10, 3, 10, 3);
    chipRow->addWidget(_version);
    body->addWidget(chip, 0, Qt::AlignHCenter);
    body->addWidget(_developer);
    body->addWidget(_filing);
    body->addSpacing(4);
    body->addWidget(_description);

    auto* features = new SurfaceBox(AppColorRole::AccentSoft);
    features->setObjectName(QStringLiteral("about_app_features"));
    features->setCornerRadius(14);
    auto* featureColumn = new QVBoxLayout(features);
    featureColumn->setContentsMargins(14, 12, 14, 12);
    featureColumn->setSpacing(8);
    for (AppIcon featureIcon : featureIcons) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new AppIconView(featureIcon, 16, AppColorRole::Accent));
        auto* text = new QLabel;
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(AppFonts::ui(13));
        // The stretch gives the text all the width the icon leaves, so long claims wrap beside the
        // icon.
        row->addWidget(text, 1);
        featureColumn->addLayout(row);
        // Appended in icon order, which is the index retranslate() uses.
        _features.append(text);
    }
    body->addWidget(features);

    _gotIt->setObjectName(QStringLiteral("about_app_got_it"));
    _gotIt->setFixedHeight(42);
    // Popping the layer ends the wait in show().
    connect(_gotIt, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, true); });
    _card->addButton(_gotIt);
    // Installed last, when every label that retranslate() writes to exists.
    RetranslateHook::install(this);
}

// Only sets texts on existing widgets, so repeated calls add nothing to the layout.
void AboutAppDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _name->setText(texts.aboutAppName());
    // A version name of 1.2.3 gives "v1.2.3 · " followed by the edition text.
    _version->setText(QStringLiteral("v") + QString::fromLatin1(AppConfig::versionName) + QStringLiteral(" · ")
                      + texts.aboutEditionDesktop());
    _developer->setText(texts.aboutDeveloper());
    _filing->setText(texts.icpFilingNumber());
    _description->setText(texts.aboutAppDesc());
    // Same order as featureIcons: the check mark gets the RFC text, the lock the AES text, the
    // fingerprint the biometric text and the crossed eye the tracking text.
    const QStringList lines = {texts.rfcStandardDesc(), texts.aesEncryptionDesc(), texts.bioLockDesc(),
                               texts.zeroTrackingDesc()};
    for (int i = 0; i < _features.size(); ++i)
        _features.at(i)->setText(lines.at(i));
    _gotIt->setLabel(texts.gotIt());
}
