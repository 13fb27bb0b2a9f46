#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the top-level window opens, in logical pixels (Qt applies the screen scale once).
class WindowPlacement
{
public:
    static constexpr QSize initialSize{960, 680};
    static constexpr QSize minimumSize{440, 560};

    // Centred in the work area when it is larger than the window, else 100 from its edge;
    // (100, 100) when there is no work area.
    static QPoint origin(const std::optional<QRect>& workArea);
};
