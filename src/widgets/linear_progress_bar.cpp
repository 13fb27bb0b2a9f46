/*
 * Paints a rounded track with either a filled share or a sliding segment on it. setValue() and
 * setIndeterminate() store state and ask for a repaint, which paintEvent() draws from the fields
 * alone. The slide is driven by a timer that updateTimer() starts or stops whenever the mode or
 * the visibility changes.
 */
#include "widgets/linear_progress_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

LinearProgressBar::LinearProgressBar(int height, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgressBar::setValue(double fraction, const QColor& color)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // qFuzzyCompare compares relatively and is of no use near zero, so both sides are moved up by
    // one: 0 and 1e-15 then count as equal.
    if (qFuzzyCompare(fraction + 1, _fraction + 1) && color == _color)
        return;
    _fraction = fraction;
    _color = color;
    update();
}

void LinearProgressBar::setIndeterminate(bool indeterminate)
{
    if (_indeterminate == indeterminate)
        return;
    _indeterminate = indeterminate;
    updateTimer();
    update();
}

void LinearProgressBar::updateTimer()
{
    // A hidden bar needs no ticks. Both event handlers call this after Qt has updated isVisible(),
    // and a _timer of 0 means none is running.
    const bool run = _indeterminate && isVisible();
    if (run && !_timer) {
        _timer = startTimer(40);
    } else if (!run && _timer) {
        killTimer(_timer);
        _timer = 0;
    }
}

void LinearProgressBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void LinearProgressBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void LinearProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _timer)
        return;
    // 1.4 / 0.025 is 56 ticks of 40 ms, so one pass takes about 2.2 seconds.
    _phase = std::fmod(_phase + 0.025, 1.4);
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
    if (_indeterminate) {
        // A third of the track sliding from beyond the left edge to beyond the right one.
        const double segment = width() * 0.35;
        // At a width of 200 the segment is 70 wide and starts at -70, just out of sight; the last
        // phase, 1.375, puts it at 205. The jump back is therefore never seen.
        const double left = (_phase - 0.35) * width();
        filled.addRoundedRect(QRectF(left, 0, segment, height()), radius, radius);
        // Cuts the segment to the track's rounded ends as it enters and leaves.
        filled = filled.intersected(whole);
    } else {
        filled.addRoundedRect(QRectF(0, 0, width() * _fraction, height()), radius, radius);
    }
    painter.fillPath(filled, _color);
}
