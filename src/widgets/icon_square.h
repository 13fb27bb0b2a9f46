#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QWidget>
#include <optional>

// An icon on a rounded square tinted with the icon's colour (or filled with a role), e.g. the
// leading square of a list tile or the fallback of a missing app icon. When to use: a leading
// icon that names what a row or card is about.
class IconSquare : public QWidget
{
    Q_OBJECT
public:
    IconSquare(AppIcon icon, AppColorRole color, int size = 36, int iconSize = 19, QWidget* parent = nullptr);
    void setIcon(AppIcon icon, AppColorRole color);
    // The square's fill: the icon's colour at `opacity` (default 0.12), or a role of its own.
    void setTint(double opacity);
    void setFillRole(std::optional<AppColorRole> fill);
    void setCornerRadius(double radius);
    AppIcon icon() const { return _icon; }
    AppColorRole colorRole() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon _icon;
    AppColorRole _color;
    int _iconSize;
    double _opacity = 0.12;
    std::optional<AppColorRole> _fill;
    double _radius = 10;
};
