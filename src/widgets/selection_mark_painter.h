#pragma once

#include <QRectF>

class QPainter;
class QWidget;

// The mark of a list's selected item while the keys stay elsewhere (the home's search field
// takes the typing while Up and Down pick a card): a bar in the accent along the item's
// leading edge, inside its outline, over the item's tinted fill. Never a ring round the item,
// so it is never taken for the keyboard's focus ring, which stays on the control that has the
// keys. When to use: a painted item that shows it is selected (a record card).
class SelectionMarkPainter
{
public:
    static constexpr double barWidth = 4;
    // Inside the item's outline `frame`, on its leading side in `widget`'s layout direction.
    static QRectF barRect(const QRectF& frame, Qt::LayoutDirection direction);
    static void paint(QPainter& painter, const QWidget* widget, const QRectF& frame);
};
