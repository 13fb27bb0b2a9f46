#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// Whether the widget, grabbed as it paints, shows an opaque pixel of `colour` (within a small
// distance: antialiasing and rounding): a ring that is placed but paints nothing fails it.
inline bool paintsColour(QWidget* widget, const QColor& colour)
{
    const QImage painted = widget->grab().toImage();
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QColor c = painted.pixelColor(x, y);
            if (c.alpha() > 200
                && qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 30)
                return true;
        }
    }
    return false;
}
