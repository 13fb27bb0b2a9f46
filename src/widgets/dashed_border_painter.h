#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QRectF>

class QPainter;

// A dashed rounded-rectangle outline (the record editor's drop zones and placeholders).
// Each contour of the outline is dashed from its own start, and a dash that would run past
// the contour's end is cut there.
class DashedBorderPainter
{
public:
    QColor color;
    double strokeWidth = 1.2;
    double dashLength = 5;
    double gapLength = 4;
    double radius = 8;

    // The dashes of one contour of `length`: (from, to) distances along it.
    static QList<QPair<double, double>> segments(double length, double dash, double gap);

    // Draws the outline of `area` inset by half the stroke width.
    void paint(QPainter& painter, const QRectF& area) const;
    // Repaint only when the colour changed.
    bool shouldRepaint(const DashedBorderPainter& previous) const { return previous.color != color; }
};
