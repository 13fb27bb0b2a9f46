#include "core/utils/one_shot_timer.h"

#include <QTimer>

std::unique_ptr<QObject> OneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> callback)
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(callback));
    timer->start(delay);
    return timer;
}
