#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

// Runs work that can wait once a widget has been painted for the first time: just after that
// frame, so the window shows before it. A widget that paints nothing by the fallback delay (a
// window started minimised, a screen never shown) runs it then. The work runs once, never
// after the widget is gone. Its timers come from `timers` (empty: OneShotTimer::start).
//
//   FirstPaintHook::install(this, [this] { checkForUpdates(); });
class FirstPaintHook : public QObject
{
    Q_OBJECT
public:
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;

    static constexpr std::chrono::milliseconds defaultFallback{2000};

    static FirstPaintHook* install(QWidget* widget, std::function<void()> work,
                                   std::chrono::milliseconds fallback = defaultFallback, TimerFactory timers = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintHook(QWidget* widget, std::function<void()> work, std::chrono::milliseconds fallback,
                   TimerFactory timers);
    void run();

    QWidget* _widget;
    std::function<void()> _work;
    TimerFactory _timers;
    // The fallback, then the turn just after the first frame.
    std::unique_ptr<QObject> _timer;
};
