#pragma once

#include "widgets/surface_box.h"

#include <optional>

class QVBoxLayout;

// The rounded card of the AI pages: the card fill with a one-pixel border (the given colour,
// else the neutral one). Rows go into column().
class AiBlockCard : public SurfaceBox
{
    Q_OBJECT
public:
    explicit AiBlockCard(std::optional<AppColorRole> border = std::nullopt, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return _column; }
    // A thin divider between two rows, indented 14 pixels on both sides.
    void addDivider();

private:
    QVBoxLayout* _column;
};
