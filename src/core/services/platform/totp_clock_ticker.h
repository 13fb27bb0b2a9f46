#pragma once

#include "core/services/platform/app_lifecycle.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

// The current local time for live code displays, published every 100 ms while the app is
// in the foreground. Its timer stops while the app is hidden, paused or detached, or while
// the app lock covers the window, and restarts with an immediate publication when the app is
// back and unlocked. Each screen that
// shows live codes owns one and disposes it when it goes away.
class TotpClockTicker : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Arms one single-shot timer; destroying the returned object cancels it.
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;
    static constexpr int intervalMs = 100;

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
    bool isDisposed() const { return _isDisposed; }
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
