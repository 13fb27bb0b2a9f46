/*
 * Calls setWindow() on construction if the native window exists, and again on each WinIdChange or
 * Show, as Qt may recreate that window.
 */
#include "widgets/window_lifecycle_binder.h"

#include "core/services/platform/qt_app_lifecycle.h"

#include <QEvent>
#include <QWindow>

// The top-level window is looked up once, so the widget must already be in its final window.
WindowLifecycleBinder::WindowLifecycleBinder(QtAppLifecycle* lifecycle, QWidget* widget)
    : QObject(widget), _lifecycle(lifecycle), _topLevel(widget ? widget->window() : nullptr)
{
    if (_topLevel)
        _topLevel->installEventFilter(this);
    bind();
}

bool WindowLifecycleBinder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _topLevel && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show))
        bind();
    return QObject::eventFilter(watched, event);
}

void WindowLifecycleBinder::bind()
{
    if (!_lifecycle || !_topLevel)
        return;
    if (QWindow* handle = _topLevel->windowHandle())
        _lifecycle->setWindow(handle);
}
