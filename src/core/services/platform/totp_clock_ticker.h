#pragma once

#include "core/services/platform/app_lifecycle.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

// The current local time for live code displays, published once a second, just after each
// whole second of the clock, while the app is in the foreground: codes and countdowns change
// only with the second, so a finer tick would only wake the app to redraw what it already
// shows. Its timer stops while the app is hidden, paused or detached, or while the app lock
// covers the window, and restarts with an immediate publication when the app is back and
// unlocked. Each screen that shows live codes owns one and disposes it when it goes away.
class TotpClockTicker : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Arms one single-shot timer; destroying the returned object cancels it.
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;
    static constexpr int intervalMs = 1000;
    // How long after a whole second the tick comes: a timer may fire a millisecond early, and a
    // reading still in the old second would show the old code for another second.
    static constexpr int afterSecondMs = 5;

    // Milliseconds from `now` to the tick after the next whole second.
    static int msUntilNextTick(const QDateTime& now);

    // The system clock and the app's installed lifecycle adapter.
    explicit TotpClockTicker(QObject* parent = nullptr);
    // A given clock and lifecycle (tests); a null lifecycle means there is none to observe.
    // An empty timer factory means real timers.
    TotpClockTicker(Clock clock, AppLifecycle* lifecycle, QObject* parent = nullptr, TimerFactory timers = {});
    ~TotpClockTicker() override;

    QDateTime value() const { return _value; }

    void start();
    void stop();
    // Final: drops every listener; start, lifecycle changes and pending ticks do nothing after.
    void dispose();

    bool isStarted() const { return _isStarted; }
    bool isTimerActive() const { return _timer != nullptr; }
    bool isPausedByLifecycle() const { return _pausedByLifecycle; }

signals:
    // Every publication of a new time.
    void valueChanged(const QDateTime& now);

private:
    void didChangeAppLifecycleState(AppLifecycle::State state);
    void didChangeLockState(bool locked);
    void publishNow();
    void _startTimer();
    void _armTimer();
    void _cancelTimer();
    void _attachLifecycleObserver();
    void _detachLifecycleObserver();
    std::optional<AppLifecycle::State> _currentLifecycleState() const;
    AppLifecycle* binding() const;

    Clock _clock;
    bool _useInstalledLifecycle = true;
    QPointer<AppLifecycle> _lifecycle;
    QPointer<AppLifecycle> _observed;
    QDateTime _value;
    TimerFactory _timers;
    std::unique_ptr<QObject> _timer;
    // Bumped by every cancel, so a tick already on its way from a cancelled timer does nothing.
    quint64 _timerGeneration = 0;
    bool _isDisposed = false;
    bool _isStarted = false;
    bool _pausedByLifecycle = false;
    bool _observerAttached = false;
};
