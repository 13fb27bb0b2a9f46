/*
 * Turns a layout-holding button into a tap target with hover, long-press and right-click handling.
 * A left press starts a timer; if it runs out while the button is still down, longPressed() is
 * emitted and the later release is swallowed, otherwise the base class makes the click. Right
 * presses are handled apart and do not reach the base class.
 */
#include "widgets/tap_area.h"

#include "widgets/app_colors.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TapArea::TapArea(QWidget* parent) : QAbstractButton(parent), _row(new QHBoxLayout(this))
{
    _row->setContentsMargins(0, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TapArea::setCornerRadius(double radius, bool topOnly)
{
    _radius = radius;
    _topOnly = topOnly;
    update();
}

QSize TapArea::sizeHint() const
{
    return _row->sizeHint();
}

QSize TapArea::minimumSizeHint() const
{
    return _row->minimumSize();
}

void TapArea::paintEvent(QPaintEvent*)
{
    // Keyboard focus counts too: it gets the same overlay as hovering, at half the pressed
    // strength.
    if (!isDown() && !_hovered && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF box = rect();
    if (_topOnly) {
        // Rounded only at the top: a taller rounded box cut at the bottom edge.
        QPainterPath clip;
        clip.addRect(box);
        QPainterPath rounded;
        // The box is made taller by the radius so that its lower curves fall outside the clip.
        // With a height of 40 and a radius of 12 it is 52 high, and its sides are still straight
        // at the cut at 40.
        rounded.addRoundedRect(box.adjusted(0, 0, 0, _radius), _radius, _radius);
        path = rounded.intersected(clip);
    } else {
        path.addRoundedRect(box, _radius, _radius);
    }
    QColor overlay = AppColors::of(this, AppColorRole::PressedOverlay);
    if (!isDown())
        overlay.setAlphaF(overlay.alphaF() / 2);
    painter.fillPath(path, overlay);
}

void TapArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // Unheard, the secondary click goes on to the widgets around (a card's menu).
        if (!isSignalConnected(QMetaMethod::fromSignal(&TapArea::secondaryClicked))) {
            event->ignore();
            return;
        }
        event->accept();
        emit secondaryClicked(event->globalPosition().toPoint());
        return;
    }
    // Cleared on each such press, so a long press whose release never arrived cannot swallow the
    // next click.
    _longPressFired = false;
    if (event->button() == Qt::LeftButton)
        _longPressTimer = startTimer(longPressMs);
    QAbstractButton::mousePressEvent(event);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (_longPressTimer) {
        killTimer(_longPressTimer);
        _longPressTimer = 0;
    }
    if (_longPressFired) {
        // The long press was the gesture: no click after it.
        _longPressFired = false;
        // The base class does not see this release, so the button is raised by hand; setDown()
        // emits no clicked().
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void TapArea::timerEvent(QTimerEvent* event)
{
    // Other timers belong to the base class, which uses its own for auto-repeat and animated
    // clicks.
    if (event->timerId() != _longPressTimer)
        return QAbstractButton::timerEvent(event);
    killTimer(_longPressTimer);
    // The timer is stopped before the signal, making it fire once per press, and zeroed so the
    // release does not kill it again.
    _longPressTimer = 0;
    // The base class raises the button when the pointer is dragged off it, so such a press ends
    // without a long press.
    if (isDown()) {
        _longPressFired = true;
        emit longPressed();
    }
}

void TapArea::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TapArea::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
