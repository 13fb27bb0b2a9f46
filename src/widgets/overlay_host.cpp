#include "widgets/overlay_host.h"

#include "widgets/button_keys.h"
#include "widgets/field_padding.h"
#include "widgets/focus_ring.h"
#include "widgets/scroll_keys.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>

OverlayHost::OverlayHost(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlay_host"));
    // Return and Enter press the focused button, tile or switch on every page and in every
    // layer the host shows, as Space does; a page added later needs nothing of its own.
    ButtonKeys::install(this);
    // A plain field's text keeps clear of the ring drawn on its edge.
    FieldPadding::install(this);
    // A control without a focus mark of its own gets the shared ring.
    _focusRing = new FocusRing(this);
    _focusConnection = connect(qApp, &QApplication::focusChanged, this, &OverlayHost::onFocusChanged);
    qApp->installEventFilter(this);
}

OverlayHost::~OverlayHost()
{
    // Children (and with them the layers, which complete their shows with no value) are
    // deleted after this body; focus moves caused by that must not reach a half-gone host.
    disconnect(_focusConnection);
    // Before the children go: their focus moves must not reach it.
    delete _focusRing;
    qApp->removeEventFilter(this);
    // Every layer child, also the finished ones that left the stack and wait for their
    // deferred delete: their `destroyed` must not reach this host's members.
    for (OverlayLayer* layer : findChildren<OverlayLayer*>(Qt::FindDirectChildrenOnly))
        layer->disconnect(this);
}

void OverlayHost::setContent(QWidget* page)
{
    if (_content == page)
        return;
    if (_content)
        _content->deleteLater();
    _content = page;
    if (page) {
        page->setParent(this);
        page->setGeometry(rect());
        page->show();
    }
    restack();
}

OverlayLayer* OverlayHost::push(QWidget* content, OverlayLayerOptions options)
{
    if (!hasLayers()) {
        QWidget* focus = QApplication::focusWidget();
        _focusBeforeLayers = (focus && isAncestorOf(focus)) ? focus : nullptr;
    }
    auto* layer = new OverlayLayer(content, std::move(options), this);
    connect(layer, &OverlayLayer::finished, this, [this, layer] { layerFinished(layer); });
    // A layer deleted without finishing (deleteLater by its owner) leaves the stack too.
    connect(layer, &QObject::destroyed, this, [this](QObject* gone) {
        // The QPointer may not be cleared yet while `destroyed` is emitted; compare addresses.
        const qsizetype removed =
            _layers.removeIf([gone](const LayerEntry& entry) { return entry.address == gone || entry.layer.isNull(); });
        if (removed == 0)
            return;
        restack();
        if (OverlayLayer* top = topLayer())
            top->focusInside();
        emit layersChanged();
    });
    _layers.append(LayerEntry{layer, layer});
    layer->setGeometry(rect());
    layer->show();
    restack();
    if (topLayer() == layer)
        layer->focusInside();
    emit layersChanged();
    return layer;
}

QList<OverlayLayer*> OverlayHost::layers() const
{
    QList<OverlayLayer*> result;
    for (const LayerEntry& entry : _layers) {
        if (entry.layer && !entry.layer->isFinished())
            result.append(entry.layer);
    }
    return result;
}

OverlayLayer* OverlayHost::topLayer() const
{
    // The newest layer of the highest level open.
    OverlayLayer* top = nullptr;
    for (OverlayLayer* layer : layers()) {
        if (!top || layer->level() >= top->level())
            top = layer;
    }
    return top;
}

void OverlayHost::closeAll()
{
    const QList<OverlayLayer*> open = layers();
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        (*it)->finish();
}

void OverlayHost::addFloating(QWidget* widget)
{
    if (!widget)
        return;
    widget->setParent(this);
    widget->setFocusPolicy(Qt::NoFocus);
    _floating.append(widget);
    for (QWidget* control : widget->findChildren<QWidget*>()) {
        if (control->focusPolicy() & Qt::TabFocus) {
            QWidget* focus = QApplication::focusWidget();
            _floatingStop = control;
            _beforeFloating = focus && isAncestorOf(focus) && !isInFloating(focus) ? focus : nullptr;
            _afterFloating = nullptr;
            _floatingPending = true;
            break;
        }
    }
    widget->show();
    restack();
}

bool OverlayHost::isInFloating(const QWidget* widget) const
{
    return std::any_of(_floating.cbegin(), _floating.cend(), [widget](const QPointer<QWidget>& floating) {
        return floating && widget && (floating == widget || floating->isAncestorOf(widget));
    });
}

bool OverlayHost::tabThroughFloating(bool forward)
{
    QWidget* stop = _floatingStop;
    if (!stop || !stop->isVisible() || !stop->isEnabled() || _passingTab)
        return false;
    // Nothing beneath the app lock or a verification prompt is reached, a toast neither.
    if (OverlayLayer* top = topLayer(); top && top->level() != OverlayLevel::Normal)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus && !isAncestorOf(focus))
        return false;
    if (focus == stop) {
        // On past the stop before it, or back to it.
        QWidget* before = _beforeFloating;
        if (!before || !before->isVisible() || !before->isEnabled()) {
            if (OverlayLayer* top = topLayer())
                before = top;
            else
                before = _content;
        }
        if (!before)
            return false;
        if (forward) {
            passTab(before, true);
            QWidget* after = QApplication::focusWidget();
            _afterFloating = after != stop ? after : nullptr;
        } else {
            before->setFocus(Qt::BacktabFocusReason);
        }
        return true;
    }
    const bool fromBefore = forward && (_floatingPending || focus == _beforeFloating);
    const bool fromAfter = !forward && focus && focus == _afterFloating;
    if (!fromBefore && !fromAfter)
        return false;
    if (fromBefore && focus != _beforeFloating) {
        // The focus moved since the stop showed: it now comes after the new place.
        _beforeFloating = focus;
        _afterFloating = nullptr;
    }
    _floatingPending = false;
    stop->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayHost::passTab(QWidget* from, bool forward)
{
    _passingTab = true;
    from->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : from, &key);
    _passingTab = false;
}

OverlayHost* OverlayHost::of(const QWidget* widget)
{
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<OverlayHost*>(w))
            return host;
    }
    return nullptr;
}

OverlayHost* OverlayHost::rootOf(const QWidget* widget)
{
    OverlayHost* found = nullptr;
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<OverlayHost*>(w))
            found = host;
    }
    return found;
}

void OverlayHost::resizeEvent(QResizeEvent*)
{
    if (_content)
        _content->setGeometry(rect());
    for (const LayerEntry& entry : std::as_const(_layers)) {
        if (entry.layer)
            entry.layer->setGeometry(rect());
    }
}

void OverlayHost::restack()
{
    _floating.removeAll(QPointer<QWidget>());
    if (_content)
        _content->lower();
    for (const LayerEntry& entry : std::as_const(_layers)) {
        if (entry.layer && entry.layer->level() == OverlayLevel::Normal)
            entry.layer->raise();
    }
    for (const QPointer<QWidget>& widget : std::as_const(_floating))
        widget->raise();
    for (const OverlayLevel level : {OverlayLevel::AboveAll, OverlayLevel::Prompt}) {
        for (const LayerEntry& entry : std::as_const(_layers)) {
            if (entry.layer && entry.layer->level() == level)
                entry.layer->raise();
        }
    }
    // The ring lies on the focused control, which is in the top layer or the page.
    if (_focusRing)
        _focusRing->raise();
}

void OverlayHost::layerFinished(OverlayLayer* layer)
{
    _layers.removeIf([layer](const LayerEntry& entry) { return entry.address == layer || entry.layer.isNull(); });
    restack();
    if (OverlayLayer* top = topLayer()) {
        top->focusInside();
    } else if (_focusBeforeLayers) {
        _focusBeforeLayers->setFocus(Qt::OtherFocusReason);
        _focusBeforeLayers = nullptr;
    }
    emit layersChanged();
}

bool OverlayHost::belongsToTopLayer(const QWidget* widget) const
{
    OverlayLayer* top = topLayer();
    return top && widget && (widget == top || top->isAncestorOf(widget));
}

void OverlayHost::onFocusChanged(QWidget*, QWidget* now)
{
    OverlayLayer* top = topLayer();
    if (!top || !now || !isAncestorOf(now))
        return;
    // A toast's action is reached over the dialogs too, not over the lock or a prompt.
    if (isInFloating(now) && top->level() == OverlayLevel::Normal)
        return;
    if (belongsToTopLayer(now)) {
        if (now != top)
            top->_lastFocus = now;
        return;
    }
    // Something beneath the top layer took the focus (a click that slipped through, a
    // programmatic setFocus): hand it back.
    top->focusInside();
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            && tabThroughFloating(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)))
            return true;
        // A scroller that moves sideways only (a long password's line) would take Page Up and
        // Down and do nothing with them: they scroll the dialog around it instead.
        auto* scroller = qobject_cast<QAbstractScrollArea*>(watched);
        const bool page = key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
        if (page && scroller && scroller->verticalScrollBar()->maximum() == 0 && belongsToTopLayer(scroller)
            && ScrollKeys::scroll(topLayer(), scroller, key))
            return true;
    }
    // A floating widget that hides with the focus gives it back to where it came from.
    if (event->type() == QEvent::Hide && watched->isWidgetType() && isInFloating(static_cast<QWidget*>(watched))) {
        QWidget* focus = QApplication::focusWidget();
        auto* floating = static_cast<QWidget*>(watched);
        if (focus && (focus == floating || floating->isAncestorOf(focus))) {
            if (_beforeFloating && _beforeFloating->isVisible() && _beforeFloating->isEnabled())
                _beforeFloating->setFocus(Qt::OtherFocusReason);
            else if (OverlayLayer* top = topLayer())
                top->focusInside();
            else
                focus->clearFocus();
        }
    }
    if (event->type() == QEvent::Shortcut && !_layers.isEmpty()) {
        // Shortcuts of the page and of lower layers stay silent while a layer is on top.
        QWidget* owner = nullptr;
        if (qobject_cast<QShortcut*>(watched) || qobject_cast<QAction*>(watched))
            owner = qobject_cast<QWidget*>(watched->parent());
        if (owner && topLayer() && (owner == this || isAncestorOf(owner)) && !belongsToTopLayer(owner))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
