#pragma once

#include "widgets/app_colors.h"

#include <QFrame>
#include <optional>

// A rounded box behind a group of controls: filled with a tint (a strip of links on the
// accent tint) or outlined (a framed preamble), its colours taken from AppColors roles so
// it follows the theme. When to use: any grouped block of a screen that needs a background
// or a frame; dialogs and cards use DialogCard, messages InlineMessage.
class SurfaceBox : public QFrame
{
    Q_OBJECT
public:
    explicit SurfaceBox(std::optional<AppColorRole> fill, std::optional<AppColorRole> outline = std::nullopt,
                        QWidget* parent = nullptr);

    void setFill(std::optional<AppColorRole> fill);
    void setOutline(std::optional<AppColorRole> outline);
    // The outline drawn at a fraction of its colour's opacity (1 draws it as the role gives it),
    // for a frame that marks a card's state without outshouting its content.
    void setOutlineOpacity(double opacity);
    void setCornerRadius(double radius);
    double cornerRadius() const { return _radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AppColorRole> _fill;
    std::optional<AppColorRole> _outline;
    double _radius = 10;
    double _outlineOpacity = 1;
};
