#include "widgets/dialog_scroll_body.h"

#include "widgets/scroll_keys.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

DialogScrollBody::DialogScrollBody(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Tab goes through the controls inside, and the area scrolls to each one it reaches; a long
    // text with no control inside is a stop itself, so the keys can scroll it.
    ScrollKeys::makeStop(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    // setWidget() turns it on; the card's own fill shows through.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize DialogScrollBody::sizeHint() const
{
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

QSize DialogScrollBody::minimumSizeHint() const
{
    // Lower than its content: the rest scrolls.
    return QSize(widget() ? widget()->minimumSizeHint().width() : 0, 60);
}

bool DialogScrollBody::hasHeightForWidth() const
{
    return widget() && widget()->layout() && widget()->layout()->hasHeightForWidth();
}

int DialogScrollBody::heightForWidth(int width) const
{
    if (!hasHeightForWidth())
        return sizeHint().height();
    return widget()->layout()->totalHeightForWidth(width);
}

bool DialogScrollBody::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fitScrollBar();
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

void DialogScrollBody::resizeEvent(QResizeEvent* event)
{
    fitScrollBar();
    QScrollArea::resizeEvent(event);
}

void DialogScrollBody::fitScrollBar()
{
    // A bar once shown narrows the content, whose wrapped texts then grow taller than the
    // room and keep the bar, so a dialog that has room for everything opened scrolled. The
    // bar shows only when the content at the full width does not fit.
    const QSize room = maximumViewportSize();
    const bool fits = heightForWidth(room.width()) <= room.height();
    const Qt::ScrollBarPolicy policy = fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}
