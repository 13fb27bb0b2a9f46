/*
 * Turns navigation keys into actions of a vertical scroll bar and lets a scroll area be a Tab stop
 * while its content overflows. scroll() checks the key, has areaFor() find an area and triggers
 * its bar. makeStop() marks an area with dynamic properties and gives it a watcher, which follows
 * the bar's range and passes keys left over by inner controls to scroll().
 */
#include "widgets/scroll_keys.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>

namespace {
constexpr const char* stopProperty = "qdScrollStop";
constexpr const char* stopWithControlsProperty = "qdScrollStopWithControls";

// Turns the area's Tab focus on and off with its overflow, and keeps the focus in view when a
// key scrolls the focused control inside it away.
class ScrollStopWatcher : public QObject
{
public:
    explicit ScrollStopWatcher(QAbstractScrollArea* area) : QObject(area), _area(area)
    {
        area->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { refresh(); });
        refresh();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != _area || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focus = _area->focusWidget();
        // Qt passes a key that a control ignored on to its parents, which is how it arrives here.
        // With the focus on the area itself, or a key scroll() does not take, false leaves the
        // event to its normal handling.
        if (!focus || focus == _area || !_area->isAncestorOf(focus) || !ScrollKeys::scroll(_area, _area, key))
            return false;
        // The control that had the focus scrolled away: the text it is in takes the focus.
        const QRect shown(focus->mapTo(_area->viewport(), QPoint(0, 0)), focus->size());
        // In a viewport 300 high, a control 30 high at y = -40 ends at -11 and is out of sight, so
        // the area takes the focus; at y = -10 it still shows and keeps it.
        if (!shown.intersects(_area->viewport()->rect()) && (_area->focusPolicy() & Qt::TabFocus)
            && ScrollKeys::isStopWithControls(_area))
            _area->setFocus(Qt::OtherFocusReason);
        // True stops the event here; otherwise the area could scroll a second time for the same
        // key.
        return true;
    }

private:
    void refresh()
    {
        const bool overflows = _area->verticalScrollBar()->maximum() > 0;
        // Without overflow there is nothing to scroll, so Tab passes the area by. This replaces a
        // focus policy set elsewhere.
        _area->setFocusPolicy(overflows ? Qt::TabFocus : Qt::NoFocus);
    }

    QAbstractScrollArea* _area;
};

QScrollBar* scrollingBar(QAbstractScrollArea* area)
{
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    return bar && bar->maximum() > bar->minimum() ? bar : nullptr;
}

// Climbs from the focus up to the scope itself and takes the innermost area that can scroll.
// Failing that, or with no focus, it takes the largest visible one below the scope; of two equal
// sizes the first found stays.
QAbstractScrollArea* areaFor(QWidget* scope, QWidget* focus)
{
    for (QWidget* w = focus; w && w != scope->parentWidget(); w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (area && scrollingBar(area))
            return area;
    }
    QAbstractScrollArea* largest = nullptr;
    qint64 largestSize = 0;
    for (QAbstractScrollArea* area : scope->findChildren<QAbstractScrollArea*>()) {
        if (!scrollingBar(area) || !area->isVisibleTo(scope))
            continue;
        // Widening before the multiplication keeps the product from overflowing an int.
        const qint64 size = qint64(area->width()) * area->height();
        if (size > largestSize) {
            largest = area;
            largestSize = size;
        }
    }
    return largest;
}
} // namespace

bool ScrollKeys::scroll(QWidget* scope, QWidget* focus, const QKeyEvent* key)
{
    // Keys on the number pad carry this flag, which must not count as a held modifier.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const bool ends = key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    // Ctrl counts only with Home and End: Ctrl+End scrolls, while Ctrl+Down and Shift+End are left
    // alone.
    if (!plain && !(ends && mods == Qt::ControlModifier))
        return false;
    QAbstractSlider::SliderAction action;
    switch (key->key()) {
    case Qt::Key_PageUp:
        action = QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = QAbstractSlider::SliderPageStepAdd;
        break;
    case Qt::Key_Up:
        action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_Home:
        action = QAbstractSlider::SliderToMinimum;
        break;
    case Qt::Key_End:
        action = QAbstractSlider::SliderToMaximum;
        break;
    default:
        return false;
    }
    QScrollBar* bar = scrollingBar(areaFor(scope, focus));
    if (!bar)
        return false;
    bar->triggerAction(action);
    // True even when the bar already stands at its end, so the key still counts as used.
    return true;
}

void ScrollKeys::makeStop(QAbstractScrollArea* area, bool withControls)
{
    area->setProperty(stopProperty, true);
    area->setProperty(stopWithControlsProperty, withControls);
    // The area owns the watcher as its QObject child, so nothing here has to delete it.
    new ScrollStopWatcher(area);
}

bool ScrollKeys::isStop(const QWidget* widget)
{
    return widget->property(stopProperty).toBool();
}

bool ScrollKeys::isStopWithControls(const QWidget* widget)
{
    return widget->property(stopWithControlsProperty).toBool();
}
