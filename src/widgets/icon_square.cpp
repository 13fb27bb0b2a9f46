/*
 * Paints an icon centred on a rounded square, looking its colours up at each paint, so the setters
 * just store a value and ask for a repaint.
 */
#include "widgets/icon_square.h"

#include <QPainter>

IconSquare::IconSquare(AppIcon icon, AppColorRole color, int size, int iconSize, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(color), _iconSize(iconSize)
{
    setFixedSize(size, size);
    // Clicks pass through to whatever lies beneath, such as the row holding the square.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconSquare::setIcon(AppIcon icon, AppColorRole color)
{
    if (icon == _icon && color == _color)
        return;
    _icon = icon;
    _color = color;
    update();
}

void IconSquare::setTint(double opacity)
{
    _opacity = opacity;
    update();
}

void IconSquare::setFillRole(std::optional<AppColorRole> fill)
{
    _fill = fill;
    update();
}

void IconSquare::setCornerRadius(double radius)
{
    _radius = radius;
    update();
}

void IconSquare::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = AppColors::of(this, _color);
    // A fill role is used as it is and the tint opacity ignored; only the icon's own colour is
    // thinned.
    QColor fill = _fill ? AppColors::of(this, *_fill) : color;
    if (!_fill)
        fill.setAlphaF(_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
    // With the default sizes, (36 - 19) / 2 = 8.5 on each side.
    const double inset = (width() - _iconSize) / 2.0;
    AppIcons::paint(painter, _icon, QRectF(inset, inset, _iconSize, _iconSize), color);
}
