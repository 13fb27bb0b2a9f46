#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Single-shot timers on a clock that moves only when the test says so. factory() hands out
// timers in the shape UnifiedRealtimeClient takes; destroying a handle cancels its timer.
class FakeTimerQueue
{
public:
    using Factory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;

    FakeTimerQueue();
    ~FakeTimerQueue();
    FakeTimerQueue(const FakeTimerQueue&) = delete;
    FakeTimerQueue& operator=(const FakeTimerQueue&) = delete;

    Factory factory();

    std::chrono::milliseconds now() const { return _now; }
    // Moves the clock, firing each due timer at its own time, in order.
    void advance(std::chrono::milliseconds by);
    // Delays (from arming) of the pending timers, soonest first.
    std::vector<std::chrono::milliseconds> pendingDelays() const;
    int pendingCount() const { return static_cast<int>(_timers.size()); }
    // Time left until the next timer; none pending gives -1 ms.
    std::chrono::milliseconds untilNext() const;

private:
    struct Entry
    {
        std::chrono::milliseconds due;
        std::chrono::milliseconds delay;
        std::function<void()> callback;
    };
    class Handle;

    std::shared_ptr<std::map<quint64, Entry>> _alive = std::make_shared<std::map<quint64, Entry>>();
    std::map<quint64, Entry>& _timers = *_alive;
    std::chrono::milliseconds _now{0};
    quint64 _nextId = 1;
};
