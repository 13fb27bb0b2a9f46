#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <optional>

class QLabel;

// A tappable card offering one action: a tinted tile with the action's icon, a title above a
// description, and a chevron. When to use: lists of ways to start something (the quick
// action sheet, the empty vault guide). Its accessible name is "title, description".
class ActionCard : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        AppColorRole fill = AppColorRole::ActionCard;
        AppColorRole border = AppColorRole::ActionCardBorder;
        // Border in the action's colour instead (at 35 % light, 45 % dark).
        bool accentBorder = false;
        double radius = 14;
        double tileRadius = 12;
        // The tile's fill: the action's colour at this opacity, or a role.
        double tileOpacity = 0.12;
        std::optional<AppColorRole> tileFill;
        double tileFillOpacity = 1.0;
        double descriptionPixelSize = 12.5;
    };

    ActionCard(AppIcon icon, AppColorRole color, Look look, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& description);
    QLabel* titleLabel() const { return _title; }
    QLabel* descriptionLabel() const { return _description; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon _icon;
    AppColorRole _color;
    Look _look;
    QLabel* _title;
    QLabel* _description;
};
