#include "widgets/focus_ring.h"

#include "widgets/app_colors.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

namespace {
constexpr const char* ownMarkProperty = "qdOwnFocusMark";
constexpr double ringWidth = 2;
constexpr double ringRadius = 6;
// The control given the focus as the keyboard's (focusForKeys) while it keeps it: ringed
// before any key marked its window as keyboard-driven.
QPointer<QWidget> keysExpected;
} // namespace

FocusRing::FocusRing(QWidget* scope) : QWidget(scope)
{
    setObjectName(QStringLiteral("focus_ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    _focusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

FocusRing::~FocusRing()
{
    disconnect(_focusConnection);
    unwatch();
}

void FocusRing::markOwnFocus(QWidget* control)
{
    control->setProperty(ownMarkProperty, true);
}

bool FocusRing::marksOwnFocus(const QWidget* control)
{
    return control && control->property(ownMarkProperty).toBool();
}

bool FocusRing::showsOn(const QWidget* control)
{
    return control && control->hasFocus()
        && (control == keysExpected || control->window()->testAttribute(Qt::WA_KeyboardFocusChange));
}

void FocusRing::paintOwn(QPainter& painter, const QWidget* control, const QRectF& outer, double radius)
{
    if (!showsOn(control))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColors::of(control, AppColorRole::Accent), ringWidth));
    painter.setBrush(Qt::NoBrush);
    const double half = ringWidth / 2;
    painter.drawRoundedRect(outer.adjusted(half, half, -half, -half), qMax(0.0, radius - half), qMax(0.0, radius - half));
    painter.restore();
}

void FocusRing::focusForKeys(QWidget* control)
{
    if (!control)
        return;
    // Only this control: a click elsewhere later still shows no ring, as native rings do.
    keysExpected = control;
    control->setFocus(Qt::OtherFocusReason);
    for (FocusRing* ring : control->window()->findChildren<FocusRing*>()) {
        if (ring->_target == control)
            ring->update();
    }
    control->update();
}

void FocusRing::unwatch()
{
    for (const QPointer<QWidget>& widget : std::as_const(_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    _watched.clear();
    _target = nullptr;
}

void FocusRing::follow(QWidget* focus)
{
    // The window losing the focus (no new focus) keeps the mark for its return.
    if (focus && focus != keysExpected)
        keysExpected = nullptr;
    unwatch();
    QWidget* scope = parentWidget();
    if (!focus || !scope || focus == scope || !scope->isAncestorOf(focus)) {
        hide();
        return;
    }
    // A press gives the focus to a control the pointer is on, so it is in view already; moving
    // it under the pointer would take it away from the release, and the click would be lost.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) {
        scrollIntoView(focus);
        // A control made just now (a field added at the end of a form) has its place only once
        // the layouts have run: it is scrolled to once more then.
        QTimer::singleShot(0, this, [this, focused = QPointer<QWidget>(focus)] {
            if (!focused || focused != QApplication::focusWidget())
                return;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (focused)
                scrollIntoView(focused);
        });
    }
    // A page that holds the keys for its shortcuts (no Tab stop) is no control to ring; a layer
    // holds the focus only while its dialog has no control to give it to (a report still
    // loading): a ring round the whole dimmed window would mark nothing.
    if (focus->property(ownMarkProperty).toBool() || !(focus->focusPolicy() & Qt::TabFocus)
        || qobject_cast<OverlayLayer*>(focus)) {
        hide();
        return;
    }
    _target = focus;
    for (QWidget* w = focus; w && w != scope; w = w->parentWidget()) {
        w->installEventFilter(this);
        _watched.append(w);
    }
    place();
}

void FocusRing::scrollIntoView(QWidget* focus)
{
    // A control Tab reached from outside its scroll area (a link at the end of a long text,
    // reached from the header's close button), or given the focus by the program, is scrolled
    // into view, as the area does itself for a Tab from inside.
    QWidget* scope = parentWidget();
    for (QWidget* w = focus->parentWidget(); w && w != scope; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(focus))
            area->ensureWidgetVisible(focus);
    }
}

void FocusRing::place()
{
    QWidget* scope = parentWidget();
    // The part of the control its ancestors let show (a field half scrolled away). Not its
    // visible region: that leaves out the opaque children a stock view is made of, and
    // only the edge of its frame would take the ring.
    QRect shown;
    if (_target && scope) {
        shown = _target->rect();
        for (QWidget* w = _target->parentWidget(); w && shown.isValid(); w = w->parentWidget()) {
            shown &= QRect(_target->mapFrom(w, QPoint(0, 0)), w->size());
            if (w == scope)
                break;
        }
    }
    if (!_target || !scope || !_target->isVisible() || shown.isEmpty()) {
        hide();
        return;
    }
    setGeometry(QRect(_target->mapTo(scope, QPoint(0, 0)), _target->size()));
    setMask(QRegion(shown));
    show();
    raise();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (_target)
            place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    // As native rings: only when the focus came from the keyboard.
    if (!_target || (_target != keysExpected && !window()->testAttribute(Qt::WA_KeyboardFocusChange)))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColors::of(this, AppColorRole::Accent), ringWidth));
    painter.setBrush(Qt::NoBrush);
    // Inside the control's own frame line, so the whole ring stands against the fill.
    const double inset = ringWidth / 2 + 1;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), ringRadius, ringRadius);
}
