/*
 * Builds the lock page and turns the lock's state into its texts. The constructor stacks badge,
 * title, message, error and button in one centred column, then calls setState(), which is also how
 * the owner updates the page later. Nothing here checks an identity: a click only goes out as
 * unlockRequested(), and the page stays as it is until the next setState(). Each call must bring
 * the whole state, since no earlier name or language is kept.
 */
#include "features/security/app_lock_view.h"

#include "core/utils/platform_utils.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/inline_message.h"
#include "widgets/surface_box.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int badgeSize = 88;
constexpr int maxColumnWidth = 420;
} // namespace

AppLockView::AppLockView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("app_lock_view"));
    // Opaque in the theme's own window colour: not a pixel of the app shows through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* badge = new SurfaceBox(AppColorRole::AccentSoft);
    badge->setObjectName(QStringLiteral("app_lock_badge"));
    // Half of 88 is 44, so the rounded square becomes a full circle.
    badge->setCornerRadius(badgeSize / 2.0);
    badge->setFixedSize(badgeSize, badgeSize);
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(AppIcons::icon(AppIcon::Lock, AppColors::accent(), 44).pixmap(44, 44));
    badgeLayout->addWidget(icon);

    _title = new QLabel(title());
    _title->setObjectName(QStringLiteral("app_lock_title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setFont(AppFonts::ui(24, QFont::Bold));

    _message = new QLabel;
    _message->setObjectName(QStringLiteral("app_lock_message"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setFont(AppFonts::ui(15));
    _message->setForegroundRole(QPalette::PlaceholderText);

    _error = new InlineMessage(InlineMessage::Kind::Error);
    _error->setObjectName(QStringLiteral("app_lock_error"));
    _error->hide();

    _unlock = new AppButton(AppButton::Variant::Primary);
    _unlock->setObjectName(QStringLiteral("btn_app_unlock"));
    _unlock->setFont(AppFonts::ui(16, QFont::Bold));
    _unlock->setMinimumHeight(52);
    // A disabled button emits no clicks, so no second request goes out while setState() has
    // isVerifying true.
    connect(_unlock, &QAbstractButton::clicked, this, &AppLockView::unlockRequested);

    auto* column = new QWidget;
    column->setMaximumWidth(maxColumnWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(badge, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(32);
    columnLayout->addWidget(_title);
    columnLayout->addSpacing(12);
    columnLayout->addWidget(_message);
    columnLayout->addSpacing(24);
    columnLayout->addWidget(_error);
    columnLayout->addSpacing(24);
    columnLayout->addWidget(_unlock);

    // The column is parentless until it is added here, which makes this view its owner; the equal
    // stretches above and below centre it vertically.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addStretch(1);
    layout->addWidget(column, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // Runs last because setState() writes to the message, error box and button. Until the owner
    // calls it, the page is in Chinese with the general biometric wording.
    setState(QString(), false, std::nullopt, true);
}

QString AppLockView::title()
{
    return PlatformUtils::isDesktop() ? QStringLiteral("Quendrel") : QStringLiteral("Quendrel TOTP");
}

// The name goes in as given, untranslated: "Fingerprint" gives "Unlock with Fingerprint", and an
// empty name in Chinese gives "使用 生物识别 解锁".
QString AppLockView::unlockLabel(const QString& biometricName, bool isZh)
{
    if (isZh)
        return QStringLiteral("使用 ") + (biometricName.isEmpty() ? QStringLiteral("生物识别") : biometricName)
            + QStringLiteral(" 解锁");
    return QStringLiteral("Unlock with ") + (biometricName.isEmpty() ? QStringLiteral("Biometrics") : biometricName);
}

void AppLockView::setState(const QString& biometricName, bool isVerifying, const std::optional<QString>& errorText,
                           bool isZh)
{
    _message->setText(isZh ? QStringLiteral("凭证库已锁定，请验证身份以继续")
                           : QStringLiteral("Vault is locked. Please verify identity to continue."));
    _error->showText(errorText);
    _unlock->setEnabled(!isVerifying);
    if (isVerifying) {
        _unlock->setAppIcon(std::nullopt);
        _unlock->setLabel(isZh ? QStringLiteral("正在验证...") : QStringLiteral("Verifying..."));
    } else {
        // "Face Unlock" matches after lower-casing and "面容" matches directly; any other name, the
        // empty one included, gets the fingerprint icon.
        const bool face = biometricName.contains(QStringLiteral("面容")) || biometricName.toLower().contains(QStringLiteral("face"));
        _unlock->setAppIcon(face ? AppIcon::Face : AppIcon::Fingerprint);
        _unlock->setLabel(unlockLabel(biometricName, isZh));
    }
}
