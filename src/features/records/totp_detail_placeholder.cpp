/*
 * Builds the empty detail pane once, as a centred column inside a scroll area, and then adapts it
 * to the window. The constructor makes the widgets and spacers without text, and retranslate fills
 * the labels. applyLayout picks fonts, badge size, gaps and the shortcut line from the window's
 * size, while fitSubtitle works from the pane's own width. After a resize or a text change they
 * run in that order, because the subtitle's height depends on its font.
 */
#include "features/records/totp_detail_placeholder.h"

#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int compactHeight = 500;
constexpr int expandedWidth = 840;
} // namespace

TotpDetailPlaceholder::TotpDetailPlaceholder(QWidget* parent)
    : SurfaceBox(AppColorRole::RecordCard, AppColorRole::RecordCardBorder, parent), _badge(new QLabel),
      _title(new QLabel), _subtitle(new QLabel), _tipsBox(new SurfaceBox(AppColorRole::AccentSoft)),
      _tips(new QLabel), _gapAfterBadge(new QSpacerItem(0, 18, QSizePolicy::Minimum, QSizePolicy::Fixed)),
      _gapAfterSubtitle(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed))
{
    setObjectName(QStringLiteral("totp_detail_placeholder"));
    setCornerRadius(16);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The body grows with the viewport, which gives the column room to centre in, and scrolls once
    // the viewport is lower than the content.
    scroll->setWidgetResizable(true);
    // Tab goes through the controls inside, which the area scrolls to; no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    _column = new QVBoxLayout(body);
    _column->setAlignment(Qt::AlignCenter);
    scroll->setWidget(body);
    // Needed again here because QScrollArea::setWidget switches the body's background fill on, and
    // that fill would cover the card's own colour.
    body->setAutoFillBackground(false);
    outer->addWidget(scroll);

    _badge->setAlignment(Qt::AlignCenter);
    _title->setObjectName(QStringLiteral("totp_detail_placeholder_title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _subtitle->setObjectName(QStringLiteral("totp_detail_placeholder_subtitle"));
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    _subtitle->setMaximumWidth(320);
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    _tipsBox->setCornerRadius(10);
    auto* tipsRow = new QVBoxLayout(_tipsBox);
    tipsRow->setContentsMargins(14, 10, 14, 10);
    _tips->setObjectName(QStringLiteral("totp_detail_shortcut_tips"));
    _tips->setAlignment(Qt::AlignCenter);
    _tips->setWordWrap(true);
    _tips->setTextFormat(Qt::PlainText);
    tipsRow->addWidget(_tips);

    _column->addWidget(_badge, 0, Qt::AlignHCenter);
    _column->addItem(_gapAfterBadge);
    _column->addWidget(_title);
    _column->addSpacing(8);
    _column->addWidget(_subtitle, 0, Qt::AlignHCenter);
    _column->addItem(_gapAfterSubtitle);
    _column->addWidget(_tipsBox);
    // Must follow the filling of the column: applyLayout calls setVisible on the tips box, which
    // would open as a window of its own if it had no parent yet.
    applyLayout();
    RetranslateHook::install(this);
}

void TotpDetailPlaceholder::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.selectCredentialHint());
    _subtitle->setText(texts.selectCredentialSub());
    _tips->setText(texts.desktopShortcutTips());
    applyLayout();
    fitSubtitle();
}

void TotpDetailPlaceholder::resizeEvent(QResizeEvent* event)
{
    SurfaceBox::resizeEvent(event);
    applyLayout();
    // applyLayout returns early while the mode is unchanged, so the subtitle has to be fitted to
    // the new width separately.
    fitSubtitle();
}

// A wrapped label narrower than it would like gets the height its lines need at that width
// (the layout would size it for its preferred, wider shape and cut the last line).
void TotpDetailPlaceholder::fitSubtitle()
{
    // Takes off the column's side margins of 24 and the outer layout's one pixel per side. A pane
    // 300 wide gives 250, one 500 wide stops at 320 and one 100 wide is held at 80.
    const int width = qMax(80, qMin(320, this->width() - 2 * 24 - 2));
    _subtitle->setFixedWidth(width);
    // No height for a width before the label has its text (-1): its own hint until then.
    const int height = _subtitle->heightForWidth(width);
    _subtitle->setFixedHeight(height >= 0 ? height : _subtitle->sizeHint().height());
}

void TotpDetailPlaceholder::applyLayout()
{
    // Compact height and the expanded width are the window's, as the home layout decides.
    const QSize window = this->window() ? this->window()->size() : size();
    const bool compact = window.height() < compactHeight;
    // A window of 900 by 600 shows the tips on any platform, one of 800 by 600 only on a desktop,
    // and one 480 high on none.
    const bool tipsWanted = !compact && (PlatformUtils::isDesktop() || window.width() >= expandedWidth);
    // Skips the work while neither the compact state nor the tips change. The first call could
    // already match the starting values, so _laidOut forces it through; otherwise fonts and badge
    // might stay unset.
    if (_laidOut && compact == _compact && _tipsBox->isVisibleTo(this) == tipsWanted)
        return;
    _laidOut = true;
    _compact = compact;
    const int circle = compact ? 52 : 68;
    const int shield = compact ? 26 : 34;
    _badge->setPixmap(AppIcons::badge(AppIcon::ShieldOutline, AppColors::accent(), circle, shield));
    _badge->setFixedSize(circle, circle);
    _title->setFont(AppFonts::ui(compact ? 14 : 16, QFont::Bold));
    _subtitle->setFont(AppFonts::ui(compact ? 11.5 : 12.5));
    _tips->setFont(AppFonts::ui(12));
    fitSubtitle();
    const int gap = compact ? 10 : 18;
    _column->setContentsMargins(24, compact ? 12 : 24, 24, compact ? 12 : 24);
    _column->setSpacing(0);
    const bool tips = !compact && (PlatformUtils::isDesktop() || window.width() >= expandedWidth);
    _tipsBox->setVisible(tips);
    _gapAfterBadge->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // With the tips hidden this gap drops to 0, so no blank strip pushes the centred content
    // upwards.
    _gapAfterSubtitle->changeSize(0, tips ? 20 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A layout doesn't notice a spacer resized after it was added until it is invalidated.
    _column->invalidate();
}
