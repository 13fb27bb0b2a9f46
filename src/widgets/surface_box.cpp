/*
 * Paints a rounded box with an optional fill and an optional outline. The setters store a value
 * and ask for a repaint; colours are looked up from their roles at paint time, so no colour is
 * cached that a theme change would leave stale.
 */
#include "widgets/surface_box.h"

#include <QPainter>
#include <QPainterPath>

SurfaceBox::SurfaceBox(std::optional<AppColorRole> fill, std::optional<AppColorRole> outline, QWidget* parent)
    : QFrame(parent), _fill(fill), _outline(outline)
{
}

void SurfaceBox::setFill(std::optional<AppColorRole> fill)
{
    _fill = fill;
    update();
}

void SurfaceBox::setOutline(std::optional<AppColorRole> outline)
{
    _outline = outline;
    update();
}

void SurfaceBox::setOutlineOpacity(double opacity)
{
    _outlineOpacity = opacity;
    update();
}

void SurfaceBox::setCornerRadius(double radius)
{
    _radius = radius;
    update();
}

void SurfaceBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half the pen's width, so the outline is not clipped at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    if (_fill)
        painter.fillPath(path, AppColors::of(this, *_fill));
    if (_outline) {
        QColor outline = AppColors::of(this, *_outline);
        // Scales the role's own alpha instead of replacing it: 0.5 at an opacity of 0.4 becomes
        // 0.2.
        outline.setAlphaF(outline.alphaF() * _outlineOpacity);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
    }
}
