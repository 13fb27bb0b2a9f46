/*
 * Works out the keyboard stops of the home from its live widgets and moves the focus among them.
 * Each move collects the stops afresh, finds the one that holds the focus and steps from there, so
 * no order is stored between presses.
 */
#include "features/home/home_tab_order.h"

#include "widgets/overlay_layer.h"

#include <QApplication>

HomeTabOrder::HomeTabOrder(QWidget* home, QWidget* list, QWidget* detailPane, QWidget* floatingButton)
    : _home(home), _list(list), _detailPane(detailPane), _floatingButton(floatingButton)
{
}

QList<QWidget*> HomeTabOrder::stops() const
{
    if (!_home)
        return {};
    QList<QWidget*> above, list, detail, floating;
    for (QWidget* widget : _home->findChildren<QWidget*>()) {
        // TabFocus is one bit of the policy: StrongFocus contains it, ClickFocus does not.
        // isVisible is also false when a parent is hidden.
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled())
            continue;
        // A widget that hands its focus on is no stop of its own; the one it hands it to is.
        if (widget->focusProxy())
            continue;
        // Tested first, so the button stays last even if it lies inside the list or the pane.
        if (widget == _floatingButton)
            floating.append(widget);
        else if (_list && _list->isAncestorOf(widget))
            list.append(widget);
        else if (_detailPane && _detailPane->isAncestorOf(widget))
            detail.append(widget);
        else
            above.append(widget);
    }
    QList<QWidget*> ordered = OverlayLayer::visualOrder(above, _home);
    ordered += OverlayLayer::visualOrder(list, _home);
    ordered += OverlayLayer::visualOrder(detail, _home);
    ordered += floating;
    return ordered;
}

bool HomeTabOrder::move(bool next) const
{
    const QList<QWidget*> order = stops();
    if (order.isEmpty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    // The stop that has the focus, or else the nearest one around it.
    qsizetype at = order.indexOf(focus);
    for (qsizetype i = order.size() - 1; at < 0 && i >= 0 && focus; --i) {
        if (order.at(i)->isAncestorOf(focus))
            at = i;
    }
    qsizetype target = 0;
    // Without a current stop, Tab enters at the first and Backtab at the last. With four stops,
    // back from 0 gives (0 + 3) % 4 = 3; adding the size keeps the left side from going negative.
    if (at < 0)
        target = next ? 0 : order.size() - 1;
    else
        target = next ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    order.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
