#include "widgets/overlay_layer.h"

#include "widgets/scroll_keys.h"

#include <QApplication>
#include <QLineEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHash>
#include <QPainter>
#include <QScrollArea>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr const char* firstFocusProperty = "qdOverlayFirstFocus";
} // namespace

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
    QList<QWidget*> candidates;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || w->focusProxy())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this))
            candidates.append(w);
    }
    // A container that takes focus itself (a screen that holds it for Escape, a scroll area)
    // is no stop of its own when controls inside it take Tab: the controls are the stops. A
    // field with a button inside (a password's eye), a control reached by Tab alone (a code
    // strip with its copy button) and a long text made a stop with its controls are stops all
    // the same, before the controls inside them. A scrolling body, reached by Tab only while it
    // overflows, is a container like any other.
    QList<QWidget*> chain;
    for (QWidget* w : std::as_const(candidates)) {
        const bool control = qobject_cast<QLineEdit*>(w) || ScrollKeys::isStopWithControls(w)
            || (w->focusPolicy() == Qt::TabFocus && !ScrollKeys::isStop(w));
        const bool container = !control && std::any_of(candidates.cbegin(), candidates.cend(), [w](const QWidget* other) {
            return other != w && w->isAncestorOf(other);
        });
        if (!container)
            chain.append(w);
    }
    return visualOrder(chain, this);
}

QList<QWidget*> OverlayLayer::visualOrder(QList<QWidget*> widgets, const QWidget* frame)
{
    // Reading order: rows from the top, each row from the left. A control joins the row of the
    // one above it in the sort while its middle lies within that row's first control, so a
    // field and the buttons inside it form one row even when their tops differ a little.
    // The controls of a scroll area count as one block where the area sits, ordered inside by
    // where they lie in its content: the order must not change as the content scrolls.
    struct Placed
    {
        QList<QWidget*> widgets;
        QRect rect;
        int order;
    };
    QList<Placed> placed;
    QHash<const QWidget*, int> blocks;
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget* w = widgets[i];
        // A scroll area that is a stop itself (a long text) heads its own block.
        auto* area = qobject_cast<QScrollArea*>(w);
        for (QWidget* p = w->parentWidget(); p && p != frame; p = p->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(p); scroll && scroll->widget() && scroll->widget()->isAncestorOf(w))
                area = scroll;
        }
        if (!area) {
            placed.append({{w}, QRect(w->mapTo(frame, QPoint(0, 0)), w->size()), i});
            continue;
        }
        const auto found = blocks.constFind(area);
        if (found != blocks.cend()) {
            placed[*found].widgets.append(w);
            continue;
        }
        blocks.insert(area, int(placed.size()));
        placed.append({{w}, QRect(area->mapTo(frame, QPoint(0, 0)), area->size()), i});
    }
    // Inside each scroll area's block, the area itself first, then its content in its order.
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        auto* area = const_cast<QWidget*>(it.key());
        Placed& block = placed[it.value()];
        const bool areaIsStop = block.widgets.removeAll(area) > 0;
        block.widgets = visualOrder(block.widgets, static_cast<const QScrollArea*>(area)->widget());
        if (areaIsStop)
            block.widgets.prepend(area);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top() : a.rect.left() < b.rect.left();
    });
    QList<QWidget*> ordered;
    for (int start = 0; start < placed.size();) {
        const QRect first = placed[start].rect;
        int end = start + 1;
        while (end < placed.size() && placed[end].rect.center().y() <= first.bottom())
            ++end;
        std::stable_sort(placed.begin() + start, placed.begin() + end, [](const Placed& a, const Placed& b) {
            return a.rect.left() != b.rect.left() ? a.rect.left() < b.rect.left() : a.order < b.order;
        });
        for (int i = start; i < end; ++i)
            ordered.append(placed[i].widgets);
        start = end;
    }
    return ordered;
}

bool OverlayLayer::containsFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void OverlayLayer::setFirstFocus(QWidget* control)
{
    control->setProperty(firstFocusProperty, true);
}

void OverlayLayer::focusInside()
{
    // The layer itself holds the focus only until a control shows (a report still loading).
    if (containsFocus() && QApplication::focusWidget() != this)
        return;
    const auto usable = [this](const QWidget* w) {
        return w && isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(this);
    };
    if (usable(_lastFocus)) {
        _lastFocus->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget*> chain = tabChain();
    // The marked control, else the first that acts: a text is read after Tab reaches it.
    auto first = std::find_if(chain.cbegin(), chain.cend(),
                              [](const QWidget* w) { return w->property(firstFocusProperty).toBool(); });
    if (first == chain.cend())
        first = std::find_if(chain.cbegin(), chain.cend(), [](const QWidget* w) { return !ScrollKeys::isStop(w); });
    if (first == chain.cend())
        first = chain.cbegin();
    if (first != chain.cend())
        (*first)->setFocus(Qt::OtherFocusReason);
    else if (!hasFocus())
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
    // The focused control itself, else the innermost stop that holds it (a spin box's editor).
    // A container around the stops is none of them, so focus on it starts from the ends.
    int index = int(chain.indexOf(focus));
    if (index < 0 && focus) {
        for (int i = 0; i < chain.size(); ++i) {
            if (chain[i]->isAncestorOf(focus) && (index < 0 || chain[index]->isAncestorOf(chain[i])))
                index = i;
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
    if (watched == _content && event->type() == QEvent::LayoutRequest && !_dragStartY) {
        placeContent();
        // Controls that showed only now (a report that finished loading) take the focus the
        // layer held for them.
        if (hasFocus())
            focusInside();
    }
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
    // Page Up and Down, Home and End read a long body from any control of the dialog.
    ScrollKeys::scroll(this, QApplication::focusWidget(), event);
    // Keys the content did not use stop here rather than reaching the page beneath.
    event->accept();
}
