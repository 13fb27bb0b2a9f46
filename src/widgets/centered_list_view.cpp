/*
 * Stacks widgets in one column inside a scroll area and narrows that column through its margins,
 * which follow the viewport's width on each resize. The layout ends in a stretch, so widgets hold
 * the indexes before it, and both ways of adding rely on that. The id map belongs to the last
 * keyed update: clearing forgets it, and the next keyed update deletes any widget it does not find
 * there.
 */
#include "widgets/centered_list_view.h"

#include "widgets/centered_scroll_padding.h"

#include <algorithm>

#include <QScrollBar>
#include <QVBoxLayout>

CenteredListView::CenteredListView(double maxContentWidth, QMargins baseInsets, QWidget* parent)
    : QScrollArea(parent), _maxContentWidth(maxContentWidth), _baseInsets(baseInsets), _body(new QWidget),
      _column(new QVBoxLayout(_body))
{
    setObjectName(QStringLiteral("centered_list_view"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // No Tab stop of its own (it would show nothing): Tab goes through the controls inside,
    // and the area scrolls to each one it reaches.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _body->setObjectName(QStringLiteral("centered_list_body"));
    _body->setAutoFillBackground(false);
    _column->setSpacing(0);
    _column->setContentsMargins(baseInsets);
    _column->addStretch(1);
    setWidget(_body);
    viewport()->setAutoFillBackground(false);
}

void CenteredListView::addItem(QWidget* item)
{
    // Before the trailing stretch, so items stack from the top.
    _column->insertWidget(_column->count() - 1, item);
}

void CenteredListView::setItems(int count, const std::function<QWidget*(int index)>& builder)
{
    clearItems();
    for (int i = 0; i < count; ++i) {
        if (QWidget* item = builder(i))
            addItem(item);
    }
}

void CenteredListView::clearItems()
{
    _keyed.clear();
    // items() returns its own list, so deleting a widget, which also takes it out of the layout,
    // does not disturb the loop.
    for (QWidget* item : items())
        delete item;
}

void CenteredListView::setKeyedItems(const QList<qint64>& ids, const std::function<QWidget*(qint64 id)>& build,
                                     const std::function<void(QWidget* item, qint64 id)>& update)
{
    // Items not added by a keyed update have no id to be kept by.
    const QList<QWidget*> current = items();
    for (QWidget* item : current) {
        if (std::find(_keyed.cbegin(), _keyed.cend(), item) == _keyed.cend())
            delete item;
    }

    QHash<qint64, QPointer<QWidget>> next;
    QList<QWidget*> order;
    for (qint64 id : ids) {
        if (next.contains(id))
            continue;
        // Taking the id out of the old map leaves there just the ids no longer listed. With 1, 2,
        // 3 shown and 3, 1, 4 asked for, 3 and 1 are taken, 4 is built, and 2 stays behind to be
        // deleted below.
        QPointer<QWidget> item = _keyed.take(id);
        if (item) {
            if (update)
                update(item, id);
        } else if (build) {
            item = build(id);
        }
        // A builder may answer null; the id then gets neither a place nor an entry, and the next
        // update tries it again.
        if (!item)
            continue;
        next.insert(id, item);
        order.append(item);
    }
    for (const QPointer<QWidget>& gone : std::as_const(_keyed))
        delete gone.data();
    _keyed = std::move(next);

    // Moves only the widgets out of place, so a refresh with the same order relayouts nothing.
    for (int i = 0; i < order.size(); ++i) {
        // Continuing the example, the layout holds 1, 3: widget 3 moves to index 0, 1 is then
        // already at index 1 and stays, and 4 goes in at index 2, before the stretch.
        QWidget* item = order.at(i);
        QLayoutItem* at = _column->itemAt(i);
        if (at && at->widget() == item)
            continue;
        _column->removeWidget(item);
        _column->insertWidget(i, item);
    }
}

QWidget* CenteredListView::itemForId(qint64 id) const
{
    return _keyed.value(id).data();
}

QList<QWidget*> CenteredListView::items() const
{
    QList<QWidget*> result;
    for (int i = 0; i < _column->count(); ++i) {
        // The stretch is a layout item without a widget and is skipped.
        if (QWidget* w = _column->itemAt(i)->widget())
            result.append(w);
    }
    return result;
}

QMargins CenteredListView::resolvedInsets() const
{
    return _column->contentsMargins();
}

void CenteredListView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    updateInsets();
}

void CenteredListView::updateInsets()
{
    // The viewport's width leaves out a visible scroll bar, so the column is centred in the room
    // really left.
    const QMargins insets = CenteredScrollPadding::resolve(_baseInsets, _maxContentWidth, viewport()->width());
    if (_column->contentsMargins() != insets)
        _column->setContentsMargins(insets);
}
