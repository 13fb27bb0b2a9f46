/*
 * Sorts a window size into layout classes by fixed thresholds and derives side padding and dialog
 * limits from them. The functions keep no state; each answer depends on its arguments alone.
 * Several predicates build on others, so moving one threshold also shifts dialog mode, the
 * two-pane choice or the padding tiers that call it.
 */
#include "core/utils/responsive_layout.h"

#include <algorithm>

double ResponsiveLayout::shortestSide(const QSizeF& window)
{
    return std::min(window.width(), window.height());
}

bool ResponsiveLayout::isLandscape(const QSizeF& window)
{
    return window.width() > window.height();
}

bool ResponsiveLayout::isTablet(const QSizeF& window)
{
    // Judged by the shorter side, so turning the device does not change the answer: 900 x 500 is
    // no tablet either way round.
    return shortestSide(window) >= 600;
}

bool ResponsiveLayout::isDialogMode(const QSizeF& window)
{
    return isTablet(window) || isLandscape(window) || window.width() >= 600;
}

bool ResponsiveLayout::isMediumWidth(const QSizeF& window)
{
    return window.width() >= 600 && window.width() < 840;
}

bool ResponsiveLayout::isExpandedWidth(const QSizeF& window)
{
    return window.width() >= 840;
}

bool ResponsiveLayout::isTwoPane(const QSizeF& window)
{
    // Landscape lowers the bar from 840 to 640: 700 x 400 gets two panes, 700 x 900 does not.
    return window.width() >= 840 || (isLandscape(window) && window.width() >= 640);
}

bool ResponsiveLayout::isCompactHeight(const QSizeF& window)
{
    return window.height() < 500;
}

double ResponsiveLayout::getHorizontalPadding(const QSizeF& window)
{
    // Widest tier first: 700 x 400 is both two-pane and medium width and must get 32, not 24.
    if (isTwoPane(window) || isExpandedWidth(window))
        return 32;
    if (isTablet(window) || isMediumWidth(window))
        return 24;
    if (isLandscape(window))
        return 20;
    return 16;
}

ResponsiveLayout::Constraints ResponsiveLayout::getDialogConstraints(const QSizeF& window, double heightFactor,
                                                                     double maxWidth)
{
    Constraints c;
    // The smaller limit wins: with a maxWidth of 480, a 400 wide window gives 368 and a 1000 wide
    // one 480.
    c.maxWidth = std::min(window.width() * 0.92, maxWidth);
    c.maxHeight = window.height() * heightFactor;
    return c;
}

QMarginsF ResponsiveLayout::resolveCenteredScrollPadding(const QMarginsF& padding, double contentWidth,
                                                         double availableWidth)
{
    if (availableWidth <= contentWidth)
        return padding;
    // Half the spare width goes to each side: 520 of content in 800 adds 140 left and right.
    const double extra = (availableWidth - contentWidth) / 2;
    return QMarginsF(padding.left() + extra, padding.top(), padding.right() + extra, padding.bottom());
}
