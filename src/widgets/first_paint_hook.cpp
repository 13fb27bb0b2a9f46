#include "widgets/first_paint_hook.h"

#include "core/utils/one_shot_timer.h"

#include <QEvent>
#include <QWidget>

FirstPaintHook::FirstPaintHook(QWidget* widget, std::function<void()> work, std::chrono::milliseconds fallback,
                               TimerFactory timers)
    : QObject(widget), _widget(widget), _work(std::move(work)),
      _timers(timers ? std::move(timers) : TimerFactory(&OneShotTimer::start))
{
    widget->installEventFilter(this);
    _timer = _timers(fallback, [this] { run(); });
}

FirstPaintHook* FirstPaintHook::install(QWidget* widget, std::function<void()> work, std::chrono::milliseconds fallback,
                                        TimerFactory timers)
{
    return new FirstPaintHook(widget, std::move(work), fallback, std::move(timers));
}

bool FirstPaintHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _widget && event->type() == QEvent::Paint) {
        _widget->removeEventFilter(this);
        // In place of the fallback, a turn queued behind the rest of this frame: its other
        // widgets and the flush to the screen.
        _timer = _timers(std::chrono::milliseconds(0), [this] { run(); });
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintHook::run()
{
    _widget->removeEventFilter(this);
    // The timer that fired goes later: this call runs inside its own signal.
    _timer.release()->deleteLater();
    const std::function<void()> work = std::move(_work);
    deleteLater();
    if (work)
        work();
}
