/*
 * Computes and paints a narrow accent bar along the leading edge of an item's frame. It keeps no
 * state: paint() takes the side from the widget's layout direction and the place from barRect().
 */
#include "widgets/selection_mark_painter.h"

#include "widgets/app_colors.h"

#include <QPainter>
#include <QWidget>

namespace {
// Clear of the outline and of its rounded corners.
constexpr double sideGap = 4;
constexpr double endGap = 14;
} // namespace

QRectF SelectionMarkPainter::barRect(const QRectF& frame, Qt::LayoutDirection direction)
{
    // A frame 60 high gives a bar of 32. One 30 high would leave 2, so the height is held at
    // barWidth and the mark shrinks to a round dot, never to a negative size.
    const double height = qMax(barWidth, frame.height() - 2 * endGap);
    const double x = direction == Qt::RightToLeft ? frame.right() - sideGap - barWidth : frame.left() + sideGap;
    return QRectF(x, frame.center().y() - height / 2, barWidth, height);
}

void SelectionMarkPainter::paint(QPainter& painter, const QWidget* widget, const QRectF& frame)
{
    // Pen, brush and render hint are put back by restore(), so the caller goes on painting with
    // its own.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::of(widget, AppColorRole::Accent));
    painter.drawRoundedRect(barRect(frame, widget->layoutDirection()), barWidth / 2, barWidth / 2);
    painter.restore();
}
