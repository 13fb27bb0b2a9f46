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
    void setCornerRadius(double radius);
    double cornerRadius() const { return _radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<AppColorRole> _fill;
    std::optional<AppColorRole> _outline;
    double _radius = 10;
};
