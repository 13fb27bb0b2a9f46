#include "widgets/centered_list_view.h"

#include "widgets/centered_scroll_padding.h"

#include <QScrollBar>
#include <QVBoxLayout>

CenteredListView::CenteredListView(double maxContentWidth, QMargins baseInsets, QWidget* parent)
    : QScrollArea(parent), _maxContentWidth(maxContentWidth), _baseInsets(baseInsets), _body(new QWidget),
      _column(new QVBoxLayout(_body))
{
    setObjectName(QStringLiteral("centered_list_view"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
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
    for (QWidget* item : items())
        delete item;
}

QList<QWidget*> CenteredListView::items() const
{
    QList<QWidget*> result;
    for (int i = 0; i < _column->count(); ++i) {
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
    const QMargins insets = CenteredScrollPadding::resolve(_baseInsets, _maxContentWidth, viewport()->width());
    if (_column->contentsMargins() != insets)
        _column->setContentsMargins(insets);
}
