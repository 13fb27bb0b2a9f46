/*
 * Shows one icon in a fixed square, resolving its colour at each paint so that a role follows the
 * theme.
 */
#include "widgets/app_icon_view.h"

#include <QPainter>

AppIconView::AppIconView(AppIcon icon, int size, AppColorRole role, QWidget* parent)
    : QWidget(parent), _icon(icon), _role(role)
{
    setFixedSize(size, size);
    // Mouse events go to the widget beneath, so the icon does not block clicks on its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppIconView::setIcon(AppIcon icon)
{
    _icon = icon;
    update();
}

void AppIconView::setRole(AppColorRole role)
{
    _role = role;
    // A fixed colour left in place would win over the new role in color().
    _color.reset();
    update();
}

void AppIconView::setColor(const QColor& color)
{
    _color = color;
    update();
}

QColor AppIconView::color() const
{
    return _color ? *_color : AppColors::of(this, _role);
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    AppIcons::paint(painter, _icon, rect(), color());
}
