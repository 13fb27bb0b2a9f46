#include "core/services/platform/totp_clock_ticker.h"

#include "core/services/app_lock/app_lock_state.h"
#include "core/utils/one_shot_timer.h"

TotpClockTicker::TotpClockTicker(QObject* parent)
    : QObject(parent), _clock([] { return QDateTime::currentDateTime(); }), _timers(&OneShotTimer::startPrecise)
{
    _value = _clock();
}

TotpClockTicker::TotpClockTicker(Clock clock, AppLifecycle* lifecycle, QObject* parent, TimerFactory timers)
    : QObject(parent), _clock(std::move(clock)), _useInstalledLifecycle(false), _lifecycle(lifecycle),
      _timers(timers ? std::move(timers) : TimerFactory(&OneShotTimer::startPrecise))
{
    _value = _clock();
}

TotpClockTicker::~TotpClockTicker()
{
    _cancelTimer();
    _detachLifecycleObserver();
}

AppLifecycle* TotpClockTicker::binding() const
{
    // The app installs its adapter at start, possibly after a screen made its ticker.
    return _useInstalledLifecycle ? AppLifecycle::instance() : _lifecycle.data();
}

void TotpClockTicker::start()
{
    if (_isDisposed || _isStarted)
        return;
    _isStarted = true;
    publishNow();
    _attachLifecycleObserver();
    connect(&AppLockState::instance(), &AppLockState::lockedChanged, this, &TotpClockTicker::didChangeLockState,
            Qt::UniqueConnection);
    const auto state = _currentLifecycleState();
    if (state && AppLifecycle::isBackground(*state)) {
        _pausedByLifecycle = true;
        return;
    }
    _pausedByLifecycle = false;
    if (!AppLockState::instance().isLocked())
        _startTimer();
}

void TotpClockTicker::stop()
{
    disconnect(&AppLockState::instance(), &AppLockState::lockedChanged, this, &TotpClockTicker::didChangeLockState);
    _isStarted = false;
    _pausedByLifecycle = false;
    _cancelTimer();
    _detachLifecycleObserver();
}

void TotpClockTicker::dispose()
{
    if (_isDisposed)
        return;
    _isDisposed = true;
    stop();
    disconnect(this, &TotpClockTicker::valueChanged, nullptr, nullptr);
}

void TotpClockTicker::didChangeAppLifecycleState(AppLifecycle::State state)
{
    if (_isDisposed || !_isStarted)
        return;
    if (AppLifecycle::isBackground(state)) {
        _pausedByLifecycle = true;
        _cancelTimer();
        return;
    }
    if (!_pausedByLifecycle)
        return;
    _pausedByLifecycle = false;
    if (AppLockState::instance().isLocked())
        return;
    // Jump to the right code at once rather than on the next tick.
    publishNow();
    _startTimer();
}

void TotpClockTicker::didChangeLockState(bool locked)
{
    if (_isDisposed || !_isStarted || _pausedByLifecycle)
        return;
    if (locked) {
        _cancelTimer();
        return;
    }
    publishNow();
    _startTimer();
}

void TotpClockTicker::publishNow()
{
    const QDateTime now = _clock();
    if (now == _value)
        return;
    _value = now;
    emit valueChanged(_value);
}

int TotpClockTicker::msUntilNextTick(const QDateTime& now)
{
    const qint64 intoSecond = ((now.toMSecsSinceEpoch() % intervalMs) + intervalMs) % intervalMs;
    return int(intervalMs - intoSecond) + afterSecondMs;
}

void TotpClockTicker::_startTimer()
{
    if (_isDisposed || _timer)
        return;
    _armTimer();
}

// Aimed again at every tick from the last reading, so a late tick or a change of the system
// clock does not carry over.
void TotpClockTicker::_armTimer()
{
    const quint64 generation = _timerGeneration;
    _timer = _timers(std::chrono::milliseconds(msUntilNextTick(_value)), [this, generation] {
        if (_isDisposed || generation != _timerGeneration)
            return;
        // The timer that fired goes later: this call runs inside its own signal, and a listener
        // may stop or restart the ticker from inside the tick, or end its screen and the ticker.
        _timer.release()->deleteLater();
        QPointer<TotpClockTicker> self(this);
        publishNow();
        if (self && generation == _timerGeneration && !_timer)
            _armTimer();
    });
}

void TotpClockTicker::_cancelTimer()
{
    ++_timerGeneration;
    // Never the timer of a tick in progress: that one has already let go of it.
    _timer.reset();
}

void TotpClockTicker::_attachLifecycleObserver()
{
    if (_observerAttached)
        return;
    AppLifecycle* lifecycle = binding();
    if (!lifecycle)
        return;
    connect(lifecycle, &AppLifecycle::stateChanged, this, &TotpClockTicker::didChangeAppLifecycleState);
    _observed = lifecycle;
    _observerAttached = true;
}

void TotpClockTicker::_detachLifecycleObserver()
{
    if (!_observerAttached)
        return;
    _observerAttached = false;
    if (_observed)
        disconnect(_observed.data(), &AppLifecycle::stateChanged, this, &TotpClockTicker::didChangeAppLifecycleState);
    _observed.clear();
}

std::optional<AppLifecycle::State> TotpClockTicker::_currentLifecycleState() const
{
    AppLifecycle* lifecycle = binding();
    if (!lifecycle)
        return std::nullopt;
    return lifecycle->currentState();
}
