/*
 * Paints the switch and turns user input into requests. A click, Space or Return ends in
 * nextCheckState(), which emits the opposite of the current value and leaves the state alone; the
 * owner's setChecked() then changes it and causes the repaint.
 */
#include "widgets/toggle_switch.h"

#include "widgets/focus_ring.h"
#include "widgets/app_colors.h"

#include <QKeyEvent>
#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    FocusRing::markOwnFocus(this);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::nextCheckState()
{
    // The base method would flip the checked state here, so it is not called.
    emit valueRequested(!isChecked());
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(5, 5, -5, -5);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? AppColors::of(this, AppColorRole::Accent) : AppColors::of(this, AppColorRole::Outline);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // At the 52 by 30 size hint the track is 42 by 20 from (5, 5), so the thumb is 16 across and
    // its x is 7 when off and 29 when on (47 - 2 - 16).
    const double thumb = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - thumb : track.left() + 2;
    QColor knob = AppColors::of(this, AppColorRole::OnAccent);
    if (!isEnabled())
        knob.setAlphaF(0.8);
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + 2, thumb, thumb));
    // The keyboard's ring stands two pixels apart from the track, so it shows on an accent
    // track as well.
    FocusRing::paintOwn(painter, this, track.adjusted(-4, -4, 4, 4), radius + 4);
}
