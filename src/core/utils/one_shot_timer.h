#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

// The real timer behind the injectable timer factories of the services: a single-shot QTimer
// that runs `callback` after `delay`; destroying the returned object cancels it.
class OneShotTimer
{
public:
    static std::unique_ptr<QObject> start(std::chrono::milliseconds delay, std::function<void()> callback);
    // The same on a precise timer, for a deadline that must not come early or 5 % late (a
    // code's change at the whole second).
    static std::unique_ptr<QObject> startPrecise(std::chrono::milliseconds delay, std::function<void()> callback);
};
