/*
 * Paints a slightly transparent rounded outline, then lays four corner marks in the accent colour
 * over it, each built at the origin by cornerPath() and moved into place.
 */
#include "widgets/scan_frame_view.h"

#include "widgets/app_colors.h"

#include <QPainter>

ScanFrameView::ScanFrameView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Each mark is one path through its corner, so the pen's round join applies at the bend. The top
// right one runs (0,0), (22,0), (22,22).
QPainterPath ScanFrameView::cornerPath(bool top, bool left)
{
    const double s = cornerBox;
    const QPointF topLeft(0, 0), topRight(s, 0), bottomLeft(0, s), bottomRight(s, s);
    QPainterPath path;
    if (top && left) {
        path.moveTo(bottomLeft);
        path.lineTo(topLeft);
        path.lineTo(topRight);
    } else if (top) {
        path.moveTo(topLeft);
        path.lineTo(topRight);
        path.lineTo(bottomRight);
    } else if (left) {
        path.moveTo(topLeft);
        path.lineTo(bottomLeft);
        path.lineTo(bottomRight);
    } else {
        path.moveTo(topRight);
        path.lineTo(bottomRight);
        path.lineTo(bottomLeft);
    }
    return path;
}

void ScanFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = AppColors::of(this, AppColorRole::Accent);
    outline.setAlphaF(0.8f);
    painter.setPen(QPen(outline, 2));
    painter.setBrush(Qt::NoBrush);
    // The inset of 1 is half the pen's width, so the whole stroke lies inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);

    QPen mark(AppColors::of(this, AppColorRole::Accent), cornerStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    const int far = 0;
    for (const bool top : {true, false}) {
        for (const bool left : {true, false}) {
            // In a 240 wide square the right-hand marks start at 240 - 22 = 218 and so end at the
            // edge.
            const QPointF origin(left ? far : width() - cornerBox, top ? far : height() - cornerBox);
            painter.drawPath(cornerPath(top, left).translated(origin));
        }
    }
}
