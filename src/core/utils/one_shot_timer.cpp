/*
 * Starts a QTimer and hands it out as a plain QObject, so a caller can only hold it or destroy it;
 * both public functions differ just in the timer type they pass on.
 */
#include "core/utils/one_shot_timer.h"

#include <QTimer>

namespace {
std::unique_ptr<QObject> startOneShot(Qt::TimerType type, std::chrono::milliseconds delay,
                                      std::function<void()> callback)
{
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(type);
    timer->setSingleShot(true);
    // The timer is also the context object, so its destruction drops the connection together with
    // the callback.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(callback));
    timer->start(delay);
    return timer;
}
} // namespace

std::unique_ptr<QObject> OneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> callback)
{
    return startOneShot(Qt::CoarseTimer, delay, std::move(callback));
}

std::unique_ptr<QObject> OneShotTimer::startPrecise(std::chrono::milliseconds delay, std::function<void()> callback)
{
    return startOneShot(Qt::PreciseTimer, delay, std::move(callback));
}
