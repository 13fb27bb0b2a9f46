#pragma once

#include "widgets/overlay_completion.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <any>
#include <functional>
#include <memory>
#include <optional>

class OverlayHost;

// Where a layer sits in the host's stack, lowest first. Above-all layers (the app lock) stay
// above every normal layer and above toasts, whatever is opened later; prompt layers (the
// verification prompt) stay above those, so a prompt opened before the lock engaged is still
// the one on top and can unlock it.
enum class OverlayLevel { Normal, AboveAll, Prompt };

// Why a layer was asked to close without a value.
enum class OverlayDismissReason { Escape, Barrier, Drag };

struct OverlayLayerOptions
{
    // objectName of the layer widget (the content keeps its own).
    QString objectName;
    // Scrim painted over everything below the layer; transparent for none.
    QColor scrimColor = QColor(0, 0, 0, 138);
    // A click on the scrim closes the layer with no value.
    bool barrierDismissible = true;
    // Escape closes the layer with no value.
    bool escapeDismissible = true;
    // Dragging the content down by more than half its height closes the layer with no
    // value (bottom sheets); follows barrierDismissible.
    bool dragDismissible = false;
    OverlayLevel level = OverlayLevel::Normal;
    // Geometry of the content inside the layer's rectangle; empty means the whole layer.
    std::function<QRect(const QRect& area, QWidget* content)> placement;
    // Painted between the scrim and the content (shadows, for example).
    std::function<void(QPainter& painter, const QRect& contentRect)> decoration;
};

// One layer of an OverlayHost: a full-size widget with a scrim that holds one content widget
// (a dialog, sheet, palette or prompt). Keyboard focus stays inside the top layer, Tab cycles
// among its controls, Escape and scrim clicks follow the layer's dismiss rules.
class OverlayLayer : public QWidget
{
    Q_OBJECT
public:
    OverlayLayer(QWidget* content, OverlayLayerOptions options, QWidget* parent);
    ~OverlayLayer() override;

    QWidget* content() const { return _content; }
    const OverlayLayerOptions& options() const { return _options; }
    OverlayLevel level() const { return _options.level; }
    bool isFinished() const { return _completion->isDone(); }
    std::shared_ptr<OverlayCompletion> completion() const { return _completion; }
    QRect contentRect() const;

    // Closes the layer with a result (an empty std::any means "cancelled"). The layer leaves
    // its host at once and is deleted later. Calls after the first are ignored.
    void finish(std::any value = {});

    // Escape or a scrim click. When a dismiss handler is set (an editor's close guard) it
    // decides and may call finish() later; otherwise the layer closes with no value when its
    // options allow it.
    void requestDismiss(OverlayDismissReason reason);
    void setDismissHandler(std::function<void(OverlayDismissReason)> handler);

    // The layer that holds a widget, or null.
    static OverlayLayer* of(const QWidget* widget);
    // Closes the layer that holds `from` with a result; false when `from` is in no layer.
    static bool pop(const QWidget* from, std::any value = {});

    // Puts the keyboard focus inside this layer (the control that last had it, else the one
    // marked with setFirstFocus, else the first control that takes Tab focus, a long text
    // only when nothing else does, else the layer itself until a control shows).
    void focusInside();
    // `control` takes the focus when its layer opens (a picker's chosen row).
    static void setFirstFocus(QWidget* control);
    bool containsFocus() const;

    // The controls Tab stops at inside the layer, in reading order.
    QList<QWidget*> tabChain() const;
    // `widgets` in reading order within `frame`: rows from the top, each from the left.
    static QList<QWidget*> visualOrder(QList<QWidget*> widgets, const QWidget* frame);

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeContent();

    QPointer<QWidget> _content;
    OverlayLayerOptions _options;
    std::function<void(OverlayDismissReason)> _dismissHandler;
    std::shared_ptr<OverlayCompletion> _completion;
    QPointer<QWidget> _lastFocus;
    // Drag of a bottom sheet: where the press started, none when not dragging.
    std::optional<int> _dragStartY;
    friend class OverlayHost;
};
