#pragma once

#include <QMarginsF>
#include <QSizeF>

// Screen-size breakpoints that switch between phone, tablet, landscape and desktop layouts.
// Every function takes the logical size of the caller's window; widgets pass
// `window()->size()`.
class ResponsiveLayout
{
public:
    // Box constraints of a centred dialog.
    struct Constraints
    {
        double minWidth = 0;
        double maxWidth = 0;
        double minHeight = 0;
        double maxHeight = 0;
    };

    static bool isLandscape(const QSizeF& window);
    static bool isTablet(const QSizeF& window);
    // Editors and sheets open as centred dialogs instead of full screens or bottom sheets.
    static bool isDialogMode(const QSizeF& window);
    static bool isMediumWidth(const QSizeF& window);
    static bool isExpandedWidth(const QSizeF& window);
    // The home screen shows the list and the detail side by side.
    static bool isTwoPane(const QSizeF& window);
    static bool isCompactHeight(const QSizeF& window);
    static double getHorizontalPadding(const QSizeF& window);
    static Constraints getDialogConstraints(const QSizeF& window, double heightFactor, double maxWidth);
    // Centres content narrower than the available width by widening the side padding.
    static QMarginsF resolveCenteredScrollPadding(const QMarginsF& padding, double contentWidth, double availableWidth);

private:
    static double shortestSide(const QSizeF& window);
};
