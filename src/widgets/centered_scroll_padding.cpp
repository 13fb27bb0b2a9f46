/*
 * Stretches one child over its whole area and works out the side insets for a centred column. The
 * insets are only announced, not applied: whoever owns the content sets them on insetsChanged.
 * CenteredListView uses the static calculation alone.
 */
#include "widgets/centered_scroll_padding.h"

#include "core/utils/responsive_layout.h"

#include <QResizeEvent>
#include <cmath>

CenteredScrollPadding::CenteredScrollPadding(double maxContentWidth, QMargins baseInsets, QWidget* parent)
    : QWidget(parent), _maxContentWidth(maxContentWidth), _baseInsets(baseInsets), _resolved(baseInsets)
{
}

QMargins CenteredScrollPadding::resolve(const QMargins& base, double maxContentWidth, double availableWidth)
{
    const QMarginsF resolved = ResponsiveLayout::resolveCenteredScrollPadding(QMarginsF(base), maxContentWidth, availableWidth);
    // Round the left side down and the right side up so the column never exceeds its width.
    return QMargins(int(std::floor(resolved.left())), int(resolved.top()), int(std::ceil(resolved.right())),
                    int(resolved.bottom()));
}

void CenteredScrollPadding::setChild(QWidget* child)
{
    // Without this return, setting the same child again would delete the widget being set.
    if (_child == child)
        return;
    delete _child;
    _child = child;
    if (child) {
        child->setParent(this);
        child->setGeometry(rect());
        child->show();
    }
}

void CenteredScrollPadding::resizeEvent(QResizeEvent* event)
{
    if (_child)
        _child->setGeometry(rect());
    const QMargins insets = resolve(_baseInsets, _maxContentWidth, event->size().width());
    // The stored value starts as the base insets, so a first resize that resolves to those emits
    // nothing.
    if (insets != _resolved) {
        _resolved = insets;
        emit insetsChanged(insets);
    }
}
