/*
 * Builds the page that covers the app while it is locked and refreshes it from outside. The
 * constructor lays out the widgets once in a single column; whatever depends on language or
 * progress is filled in by setState, which the constructor runs once and the guard calls again on
 * changes. The view verifies nothing itself: a click leaves as unlockRequested, and the guard
 * answers with another setState. Since only the widgets carry anything over between calls, each
 * call passes the complete state.
 */
#include "features/security/app_lock_view.h"

#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/inline_message.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int lockBadgeSize = 88;
constexpr int badgeIconSize = 44;
constexpr int maxColumnWidth = 420;
// Used for the body's margins and again in resizeEvent; both must agree, or the column's minimum
// width would not match the room it has.
constexpr int sideMargin = 32;

// Takes a flag rather than a locale, so a lock in any language but Chinese reads English.
AppLocalizations textsFor(bool isZh)
{
    return AppLocalizations(isZh ? QStringLiteral("zh") : QStringLiteral("en"));
}
} // namespace

AppLockView::AppLockView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("app_lock_view"));
    // Opaque in the theme's window colour: not a pixel of the app shows through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("app_lock_badge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(lockBadgeSize, lockBadgeSize);
    badge->setPixmap(AppIcons::badge(AppIcon::Lock, AppColors::accent(), lockBadgeSize, badgeIconSize));

    // The title is the same in both languages, so setState leaves it alone.
    _title = new QLabel(title());
    _title->setObjectName(QStringLiteral("app_lock_title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setFont(AppFonts::ui(24, QFont::Bold));

    _message = new QLabel;
    _message->setObjectName(QStringLiteral("app_lock_message"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setFont(AppFonts::ui(15));

    _error = new InlineMessage(InlineMessage::Kind::Error);
    _error->setObjectName(QStringLiteral("app_lock_error"));
    _error->hide();

    _unlock = new AppButton(AppButton::Variant::Primary);
    _unlock->setObjectName(QStringLiteral("btn_app_unlock"));
    _unlock->setFont(AppFonts::ui(16, QFont::Bold));
    _unlock->setMinimumHeight(52);
    connect(_unlock, &QAbstractButton::clicked, this, &AppLockView::unlockRequested);

    auto* column = new QWidget;
    _column = column;
    column->setObjectName(QStringLiteral("app_lock_column"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(badge, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(32);
    columnLayout->addWidget(_title);
    columnLayout->addSpacing(12);
    columnLayout->addWidget(_message);
    columnLayout->addSpacing(24);
    // While the error is hidden both spacings around it remain, leaving 48 pixels between message
    // and button.
    columnLayout->addWidget(_error);
    columnLayout->addSpacing(24);
    columnLayout->addWidget(_unlock);

    // Centred when it fits, scrolling in a short window rather than clipping.
    auto* body = new CenteredScrollBody(maxColumnWidth, QMargins(sideMargin, 24, sideMargin, 24), column);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    // Runs last because it touches the message, error and button made above.
    setState(QString(), false, std::nullopt, true);
}

// Examples: a width of 400 gives 400 - 64 = 336, 600 is capped at 420, and 50 would give -14 and
// becomes 0.
void AppLockView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The column takes the full width it may have, not just what its texts ask for.
    _column->setMinimumWidth(qBound(0, width() - 2 * sideMargin, maxColumnWidth));
}

QString AppLockView::title()
{
    return PlatformUtils::isDesktop() ? QStringLiteral("Quendrel") : QStringLiteral("Quendrel TOTP");
}

QString AppLockView::unlockLabel(const QString& biometricName, bool isZh)
{
    const AppLocalizations texts = textsFor(isZh);
    return texts.appLockUnlockWith(biometricName.isEmpty() ? texts.appLockDefaultMethod() : biometricName);
}

void AppLockView::setState(const QString& biometricName, bool isVerifying, const std::optional<QString>& errorText,
                           bool isZh)
{
    const AppLocalizations texts = textsFor(isZh);
    _message->setText(texts.appLockedMessage());
    _error->showText(errorText);
    // Read before the change, since only a switch from off to on may move the focus; a repeated
    // call with the button already on leaves it where it is.
    const bool wasEnabled = _unlock->isEnabled();
    _unlock->setEnabled(!isVerifying);
    // Turned off while the prompt was open, the button lost the keys to the view or the layer
    // around it, where they show nowhere; it is the one thing to press here, so it takes them
    // back.
    if (!wasEnabled && _unlock->isEnabled()) {
        QWidget* focused = QApplication::focusWidget();
        // Focus held in a neighbouring layer, such as a prompt above the lock, matches none of
        // these and is not taken away.
        if (!focused || focused == this || isAncestorOf(focused) || focused->isAncestorOf(this))
            _unlock->setFocus(Qt::OtherFocusReason);
    }
    if (isVerifying) {
        _unlock->setAppIcon(std::nullopt);
        _unlock->setLabel(texts.appLockVerifying());
    } else {
        // Lowercasing lets "Face ID" match "face"; other names, the empty one included, get the
        // fingerprint.
        const bool face = biometricName.contains(QStringLiteral("面容")) || biometricName.toLower().contains(QStringLiteral("face"));
        _unlock->setAppIcon(face ? AppIcon::Face : AppIcon::Fingerprint);
        _unlock->setLabel(unlockLabel(biometricName, isZh));
    }
}
