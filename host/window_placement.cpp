/*
 * Picks where the window opens, each axis on its own: a 960 x 900 work area at (0, 0) gives (100,
 * 110).
 */
#include "window_placement.h"

QPoint WindowPlacement::origin(const std::optional<QRect>& workArea)
{
    if (!workArea || workArea->isEmpty())
        return {100, 100};
    const int width = workArea->width();
    const int height = workArea->height();
    const int x = width > initialSize.width() ? workArea->left() + (width - initialSize.width()) / 2 : 100;
    const int y = height > initialSize.height() ? workArea->top() + (height - initialSize.height()) / 2 : 100;
    return {x, y};
}
