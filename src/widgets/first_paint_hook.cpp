#include "widgets/first_paint_hook.h"

#include <QEvent>
#include <QWidget>

FirstPaintHook::FirstPaintHook(QWidget* widget, std::function<void()> work, std::chrono::milliseconds fallback)
    : QObject(widget), _widget(widget), _work(std::move(work))
{
    widget->installEventFilter(this);
    _fallback.setSingleShot(true);
    connect(&_fallback, &QTimer::timeout, this, &FirstPaintHook::run);
    _fallback.start(fallback);
}

FirstPaintHook* FirstPaintHook::install(QWidget* widget, std::function<void()> work, std::chrono::milliseconds fallback)
{
    return new FirstPaintHook(widget, std::move(work), fallback);
}

bool FirstPaintHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _widget && event->type() == QEvent::Paint) {
        _widget->removeEventFilter(this);
        _fallback.stop();
        // Queued behind the rest of this frame: its other widgets and the flush to the screen.
        QTimer::singleShot(0, this, &FirstPaintHook::run);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintHook::run()
{
    _widget->removeEventFilter(this);
    _fallback.stop();
    const std::function<void()> work = std::move(_work);
    deleteLater();
    if (work)
        work();
}
