/*
 * Builds the centred foot of the settings page: an icon and four text lines. The constructor picks
 * the icon once and creates the labels empty through a small helper; retranslate() supplies the
 * texts, with a product name that depends on whether the app runs on a desktop.
 */
#include "features/settings/settings_footer.h"

#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "features/settings/about_app_dialog.h"
#include "widgets/app_fonts.h"
#include "widgets/icon_square.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

SettingsFooter::SettingsFooter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings_footer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 28, 0, 8);
    column->setSpacing(6);
    const QPixmap icon(QString::fromLatin1(AboutAppDialog::iconAsset));
    // A pixmap that could not be loaded is null; a drawn clock of the same 42 pixels then takes
    // its place.
    if (!icon.isNull()) {
        auto* image = new QLabel;
        // Fits the picture into the square without distortion: one of 512 by 256 would become 42
        // by 21.
        image->setPixmap(icon.scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        column->addWidget(image, 0, Qt::AlignHCenter);
    } else {
        auto* square = new IconSquare(AppIcon::Clock, AppColorRole::Accent, 42, 22);
        square->setObjectName(QStringLiteral("settings_footer_icon"));
        square->setTint(0.16);
        column->addWidget(square, 0, Qt::AlignHCenter);
    }
    // Adds the label to the column at once, so the order of the calls below is the order on
    // screen. The layout passes the label to the footer, and the returned pointer is only for
    // later access.
    const auto line = [column](const char* name, double pixels, QFont::Weight weight) {
        auto* label = new QLabel;
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(AppFonts::ui(pixels, weight));
        column->addWidget(label);
        return label;
    };
    _productName = line("settings_footer_name", 15, QFont::Bold);
    _developerLine = line("settings_footer_developer", 11.5, QFont::Normal);
    _filingLine = line("settings_footer_filing", 11.5, QFont::Normal);
    _brandTag = line("settings_footer_tag", 11.5, QFont::Medium);
    // The product name is left out and keeps the normal text colour.
    for (QLabel* label : {_developerLine, _filingLine, _brandTag})
        label->setForegroundRole(QPalette::PlaceholderText);
    RetranslateHook::install(this);
}

void SettingsFooter::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _productName->setText(PlatformUtils::isDesktop() ? texts.settingsProductNameDesktop()
                                                     : texts.settingsProductNameMobile());
    const QStringList developer = texts.footerDeveloperLines();
    // value() gives an empty string when the list is shorter than expected, where at() would be
    // out of range. With a single line, the second label stays empty.
    _developerLine->setText(developer.value(0));
    _filingLine->setText(developer.value(1));
    _brandTag->setText(texts.footerBrandTag());
}
