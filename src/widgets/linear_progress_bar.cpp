#include "widgets/linear_progress_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

LinearProgressBar::LinearProgressBar(int height, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgressBar::setValue(double fraction, const QColor& color)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (qFuzzyCompare(fraction + 1, _fraction + 1) && color == _color)
        return;
    _fraction = fraction;
    _color = color;
    update();
}

void LinearProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = height() / 2.0 + 0.5;
    QColor track = _color;
    track.setAlphaF(0.15);
    QPainterPath whole;
    whole.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(whole, track);
    QPainterPath filled;
    filled.addRoundedRect(QRectF(0, 0, width() * _fraction, height()), radius, radius);
    painter.fillPath(filled, _color);
}
