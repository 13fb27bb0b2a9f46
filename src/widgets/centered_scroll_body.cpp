#include "widgets/centered_scroll_body.h"

#include <QGridLayout>

CenteredScrollBody::CenteredScrollBody(double maxContentWidth, QMargins baseInsets, QWidget* child, QWidget* parent)
    : QScrollArea(parent), _child(child), _insets(baseInsets)
{
    setObjectName(QStringLiteral("centered_scroll_body"));
    setFrameShape(QFrame::NoFrame);
    // The body is at least as large as the viewport, so short content sits in the middle.
    setWidgetResizable(true);
    // No Tab stop of its own (it would show nothing): Tab goes through the controls inside,
    // and the area scrolls to each one it reaches.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(baseInsets);
    if (child) {
        child->setMaximumWidth(int(maxContentWidth));
        grid->addWidget(child, 0, 0, Qt::AlignCenter);
    }
    setWidget(body);
    viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
}

void CenteredScrollBody::setFillsWidth(bool fills)
{
    _fillsWidth = fills;
    fitChildWidth();
}

void CenteredScrollBody::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitChildWidth();
}

void CenteredScrollBody::fitChildWidth()
{
    if (!_child)
        return;
    const int room = viewport()->width() - _insets.left() - _insets.right();
    _child->setMinimumWidth(_fillsWidth ? qBound(0, room, _child->maximumWidth()) : 0);
}
