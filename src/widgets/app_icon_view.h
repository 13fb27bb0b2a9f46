#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QWidget>
#include <optional>

// One AppIcon at a fixed size, in a colour role of the current theme (or a given colour).
// When to use: an icon beside a text in a row, a header or a card.
class AppIconView : public QWidget
{
    Q_OBJECT
public:
    AppIconView(AppIcon icon, int size, AppColorRole role, QWidget* parent = nullptr);

    void setIcon(AppIcon icon);
    void setRole(AppColorRole role);
    // A fixed colour instead of a role (brand and action colours).
    void setColor(const QColor& color);
    AppIcon icon() const { return _icon; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon _icon;
    AppColorRole _role;
    std::optional<QColor> _color;
};
