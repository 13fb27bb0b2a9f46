#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

OverlayLayer::OverlayLayer(QWidget* content, OverlayLayerOptions options, QWidget* parent)
    : QWidget(parent), _content(content), _options(std::move(options)),
      _completion(std::make_shared<OverlayCompletion>())
{
    if (!_options.objectName.isEmpty())
        setObjectName(_options.objectName);
    else
        setObjectName(QStringLiteral("overlay_layer"));
    // The layer itself takes focus only as a last resort, so Escape still reaches it when
    // its content has no focusable control.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    if (_content) {
        _content->setParent(this);
        _content->installEventFilter(this);
        _content->show();
    }
}

OverlayLayer::~OverlayLayer()
{
    // Destroyed with its host (or deleted by someone) before it was finished: the awaiting
    // show() completes with no value.
    _completion->complete({});
}

QRect OverlayLayer::contentRect() const
{
    return _content ? _content->geometry() : QRect();
}

void OverlayLayer::finish(std::any value)
{
    if (_completion->isDone())
        return;
    _completion->complete(std::move(value));
    hide();
    emit finished();
    deleteLater();
}

void OverlayLayer::requestDismiss(OverlayDismissReason reason)
{
    if (isFinished())
        return;
    if (_dismissHandler) {
        _dismissHandler(reason);
        return;
    }
    const bool allowed = reason == OverlayDismissReason::Escape ? _options.escapeDismissible
                                                                : _options.barrierDismissible;
    if (allowed)
        finish();
}

void OverlayLayer::setDismissHandler(std::function<void(OverlayDismissReason)> handler)
{
    _dismissHandler = std::move(handler);
}

OverlayLayer* OverlayLayer::of(const QWidget* widget)
{
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<OverlayLayer*>(w))
            return layer;
    }
    return nullptr;
}

bool OverlayLayer::pop(const QWidget* from, std::any value)
{
    OverlayLayer* layer = of(from);
    if (!layer)
        return false;
    layer->finish(std::move(value));
    return true;
}

QList<QWidget*> OverlayLayer::tabChain() const
{
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || w->focusProxy())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this))
            chain.append(w);
    }
    return chain;
}

bool OverlayLayer::containsFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void OverlayLayer::focusInside()
{
    if (containsFocus())
        return;
    if (_lastFocus && isAncestorOf(_lastFocus) && _lastFocus->isEnabled() && _lastFocus->isVisibleTo(this)) {
        _lastFocus->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget*> chain = tabChain();
    if (!chain.isEmpty())
        chain.first()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool OverlayLayer::focusNextPrevChild(bool next)
{
    // Tab never leaves the layer: the controls beneath are out of reach while it is open.
    const QList<QWidget*> chain = tabChain();
    if (chain.isEmpty()) {
        setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    QWidget* focus = QApplication::focusWidget();
    int index = -1;
    for (int i = 0; i < chain.size(); ++i) {
        if (chain[i] == focus || (focus && chain[i]->isAncestorOf(focus))) {
            index = i;
            break;
        }
    }
    int target;
    if (index < 0)
        target = next ? 0 : int(chain.size()) - 1;
    else
        target = int((index + (next ? 1 : chain.size() - 1)) % chain.size());
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (_options.scrimColor.alpha() > 0)
        painter.fillRect(rect(), _options.scrimColor);
    if (_options.decoration && _content)
        _options.decoration(painter, _content->geometry());
}

void OverlayLayer::resizeEvent(QResizeEvent*)
{
    placeContent();
}

void OverlayLayer::placeContent()
{
    if (!_content)
        return;
    const QRect area = rect();
    QRect target = _options.placement ? _options.placement(area, _content) : area;
    if (target.isEmpty())
        target = area;
    if (_content->geometry() != target)
        _content->setGeometry(target);
    update();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    // Content that changes its size hint is placed again (not while it is being dragged).
    if (watched == _content && event->type() == QEvent::LayoutRequest && !_dragStartY)
        placeContent();
    return QWidget::eventFilter(watched, event);
}

void OverlayLayer::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Presses the content ignored bubble up here too; only the scrim itself dismisses.
    if (_content && _content->geometry().contains(event->position().toPoint())) {
        if (_options.dragDismissible && event->button() == Qt::LeftButton)
            _dragStartY = int(event->position().y());
        return;
    }
    if (event->button() == Qt::LeftButton)
        requestDismiss(OverlayDismissReason::Barrier);
}

void OverlayLayer::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!_dragStartY || !_content)
        return;
    const QRect placed = _options.placement ? _options.placement(rect(), _content) : rect();
    const int offset = qMax(0, int(event->position().y()) - *_dragStartY);
    _content->move(placed.x(), placed.y() + offset);
}

void OverlayLayer::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!_dragStartY || !_content)
        return;
    const int offset = int(event->position().y()) - *_dragStartY;
    _dragStartY.reset();
    // Back in place first: a close guard may keep the sheet open.
    placeContent();
    if (offset > _content->height() / 2)
        requestDismiss(OverlayDismissReason::Drag);
}

void OverlayLayer::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void OverlayLayer::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void OverlayLayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        requestDismiss(OverlayDismissReason::Escape);
        return;
    }
    // Keys the content did not use stop here rather than reaching the page beneath.
    event->accept();
}
