/*
 * Draws a three-quarter arc and turns it with a timer that is started on show and killed on hide.
 */
#include "widgets/busy_spinner.h"

#include <QPainter>
#include <QTimerEvent>

BusySpinner::BusySpinner(int size, AppColorRole color, QWidget* parent) : QWidget(parent), _color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusySpinner::setColorRole(AppColorRole color)
{
    _color = color;
    update();
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Zero means no timer, so a repeated show event doesn't start a second one.
    if (!_timer)
        _timer = startTimer(50);
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (_timer) {
        killTimer(_timer);
        _timer = 0;
    }
}

void BusySpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _timer)
        return;
    // 30 degrees every 50 ms makes a full turn in 600 ms.
    _angle = (_angle + 30) % 360;
    update();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = qMax(2.0, width() / 9.0);
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QPen pen(AppColors::of(this, _color), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the negated start angle turns
    // the arc clockwise.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}
