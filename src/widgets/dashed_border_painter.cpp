/*
 * Draws a rounded rectangle in dashes by measuring the outline itself. paint() flattens the path
 * into polylines and adds up their lengths, segments() splits each total into dash ranges, and
 * piece() cuts the matching part out of the polyline. Distances along the contour are the common
 * measure of all three steps.
 */
#include "widgets/dashed_border_painter.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

QList<QPair<double, double>> DashedBorderPainter::segments(double length, double dash, double gap)
{
    QList<QPair<double, double>> result;
    const double step = dash + gap;
    // A step of zero or less would never carry `from` to the end, so the loop below would not
    // finish. Length 20, dash 5 and gap 4 give 0-5, 9-14 and 18-20, the last one cut.
    if (length <= 0 || dash <= 0 || step <= 0)
        return result;
    // Distances by index, so rounding errors do not pile up along a long contour.
    for (qsizetype i = 0;; ++i) {
        const double from = double(i) * step;
        if (from >= length)
            break;
        result.append({from, from + std::min(dash, length - from)});
    }
    return result;
}

namespace {
// The part of the open polyline `points` (with running lengths `at`) between two distances.
QPolygonF piece(const QPolygonF& points, const QList<double>& at, double from, double to)
{
    QPolygonF out;
    auto pointAt = [&](double distance) {
        const auto it = std::upper_bound(at.begin(), at.end(), distance);
        // Needs at least two points, which paint() ensures. For lengths 0, 3, 7 a distance of 5
        // gives i = 2 and t = 0.5; at 7 the search runs past the end and the clamp brings i back
        // to 2, with t = 1.
        const qsizetype i = std::clamp<qsizetype>(it - at.begin(), 1, points.size() - 1);
        const double span = at[i] - at[i - 1];
        const double t = span > 0 ? (distance - at[i - 1]) / span : 0;
        return QLineF(points[i - 1], points[i]).pointAt(std::clamp(t, 0.0, 1.0));
    };
    out << pointAt(from);
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (at[i] > from && at[i] < to)
            out << points[i];
    }
    out << pointAt(to);
    return out;
}
} // namespace

void DashedBorderPainter::paint(QPainter& painter, const QRectF& area) const
{
    const double half = strokeWidth / 2;
    QPainterPath outline;
    outline.addRoundedRect(area.adjusted(half, half, -half, -half), radius, radius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, strokeWidth);
    // Another cap style would add half the stroke width at both ends: at 1.2 a dash of 5 would
    // grow to 6.2 and a gap of 4 shrink to 2.8.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& contour : outline.toSubpathPolygons()) {
        if (contour.size() < 2)
            continue;
        QList<double> at{0};
        for (qsizetype i = 1; i < contour.size(); ++i)
            at.append(at.last() + QLineF(contour[i - 1], contour[i]).length());
        for (const auto& [from, to] : segments(at.last(), dashLength, gapLength))
            painter.drawPolyline(piece(contour, at, from, to));
    }
    painter.restore();
}
