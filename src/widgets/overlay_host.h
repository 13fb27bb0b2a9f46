#pragma once

#include "widgets/overlay_layer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class FocusRing;

// The in-window stack every dialog, sheet, palette and prompt opens in. It shows one page
// (its content) and, above it, the open layers in the order they were pushed; toasts float
// above the normal layers, above-all layers (the app lock) above them and prompt layers (the
// verification prompt) above everything. There are no separate top-level windows, so a lock
// layer can cover the whole application.
//
// Usage:
//   auto* host = OverlayHost::of(this);
//   std::optional<QString> name = co_await OverlayHost::show<QString>(this, new NameDialog);
//   if (!self) co_return;   // QPointer check after every co_await
// The content closes its layer with OverlayLayer::pop(this, QString(...)) or with no value.
class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayHost(QWidget* parent = nullptr);
    ~OverlayHost() override;

    // The page below every layer; it fills the host. The host takes ownership.
    void setContent(QWidget* page);
    QWidget* content() const { return _content; }

    // Opens a layer that holds `content` (the host takes ownership) and returns it. The layer
    // closes through OverlayLayer::finish / OverlayLayer::pop, Escape or the scrim.
    OverlayLayer* push(QWidget* content, OverlayLayerOptions options = {});

    // Opens a layer and completes with the value the content passes to OverlayLayer::pop;
    // none when it was dismissed, closed without a value, closed with a value of another
    // type, or when the host (or the layer) was destroyed first.
    template <typename T>
    QCoro::Task<std::optional<T>> show(QWidget* content, OverlayLayerOptions options = {})
    {
        std::shared_ptr<OverlayCompletion> completion = push(content, std::move(options))->completion();
        std::any value = co_await *completion;
        co_return OverlayCompletion::cast<T>(std::move(value));
    }

    // The same, in the host nearest to `context`. Without a host the content is deleted and
    // the show completes with no value.
    template <typename T>
    static QCoro::Task<std::optional<T>> show(QWidget* context, QWidget* content, OverlayLayerOptions options = {})
    {
        OverlayHost* host = of(context);
        if (!host) {
            delete content;
            co_return std::nullopt;
        }
        std::shared_ptr<OverlayCompletion> completion = host->push(content, std::move(options))->completion();
        std::any value = co_await *completion;
        co_return OverlayCompletion::cast<T>(std::move(value));
    }

    // Open layers from the bottom to the top (finished ones are gone at once).
    QList<OverlayLayer*> layers() const;
    bool hasLayers() const { return !layers().isEmpty(); }
    // The layer that gets the keys: the newest of the highest level open.
    OverlayLayer* topLayer() const;
    // Closes every layer with no value.
    void closeAll();

    // A widget kept above the normal layers and below the above-all ones (toasts). The host
    // takes ownership; the widget positions itself. A control inside it that takes Tab (a
    // toast's action) is the next Tab stop after the control that has the focus when it shows:
    // the first Tab goes there from wherever the focus is, Tab from it goes on past that
    // control and Shift+Tab back to it, and while it shows the same two stops lead to it again.
    // When it hides with the focus, the focus goes back.
    void addFloating(QWidget* widget);
    // Whether `widget` is (inside) one of the floating widgets (a toast's action).
    bool isInFloating(const QWidget* widget) const;

    // The nearest host at or above `widget`, and the outermost one (the application's root
    // overlay); null when there is none.
    static OverlayHost* of(const QWidget* widget);
    static OverlayHost* rootOf(const QWidget* widget);

signals:
    void layersChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restack();
    void layerFinished(OverlayLayer* layer);
    void onFocusChanged(QWidget* old, QWidget* now);
    bool belongsToTopLayer(const QWidget* widget) const;
    // Tab and Shift+Tab into and out of a floating widget's control; true when handled.
    bool tabThroughFloating(bool forward);
    // Sends a Tab from `from` (the page's or the layer's own way on), without the floating stop.
    void passTab(QWidget* from, bool forward);

    QPointer<QWidget> _content;
    // The address is kept beside the guard: while `destroyed` is emitted the object is no
    // longer an OverlayLayer, so reading it back through the QPointer would be a bad downcast.
    struct LayerEntry
    {
        QPointer<OverlayLayer> layer;
        const QObject* address;
    };
    QList<LayerEntry> _layers;
    QList<QPointer<QWidget>> _floating;
    // The floating control Tab reaches, the stop before it (the focus when it showed) and the
    // one after it (where Tab from it went); whether the first Tab is still to go there.
    QPointer<QWidget> _floatingStop;
    QPointer<QWidget> _beforeFloating;
    QPointer<QWidget> _afterFloating;
    bool _floatingPending = false;
    bool _passingTab = false;
    // Focus before the first layer opened, given back when the last one closes.
    QPointer<QWidget> _focusBeforeLayers;
    QMetaObject::Connection _focusConnection;
    QPointer<FocusRing> _focusRing;
};
