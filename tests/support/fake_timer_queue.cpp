/*
 * Runs timers on a manual clock: the factory arms entries in a shared map, handles cancel them,
 * and advance fires those that fall due.
 */
#include "support/fake_timer_queue.h"

#include <algorithm>

// Owns the right to cancel one timer. The weak pointer lets a handle outlive the queue, and
// erasing the id of a timer that has already fired does nothing.
class FakeTimerQueue::Handle : public QObject
{
public:
    Handle(std::weak_ptr<std::map<quint64, Entry>> timers, quint64 id) : _timers(std::move(timers)), _id(id) {}
    ~Handle() override
    {
        if (auto timers = _timers.lock())
            timers->erase(_id);
    }

private:
    std::weak_ptr<std::map<quint64, Entry>> _timers;
    quint64 _id;
};

FakeTimerQueue::FakeTimerQueue() = default;
FakeTimerQueue::~FakeTimerQueue() = default;

FakeTimerQueue::Factory FakeTimerQueue::factory()
{
    // Captures the queue itself, so the factory must not be called after the queue is gone.
    // Dropping the returned handle cancels the timer at once.
    return [this](std::chrono::milliseconds delay, std::function<void()> callback) -> std::unique_ptr<QObject> {
        const quint64 id = _nextId++;
        _timers.emplace(id, Entry{_now + delay, delay, std::move(callback)});
        return std::make_unique<Handle>(_alive, id);
    };
}

void FakeTimerQueue::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds end = _now + by;
    // Searches afresh each round because a callback may arm or cancel timers. A 100 ms timer that
    // re-arms itself fires at 100 and 200 during advance(250), and the clock ends at 250.
    for (;;) {
        auto next = std::min_element(_timers.begin(), _timers.end(), [](const auto& a, const auto& b) {
            // Timers due at the same moment fire in the order they were armed.
            return a.second.due < b.second.due || (a.second.due == b.second.due && a.first < b.first);
        });
        if (next == _timers.end() || next->second.due > end)
            break;
        _now = next->second.due;
        std::function<void()> callback = std::move(next->second.callback);
        // The entry goes before the call, so the callback may destroy its own handle, and the
        // timer no longer counts as pending.
        _timers.erase(next);
        callback();
    }
    _now = end;
}

std::vector<std::chrono::milliseconds> FakeTimerQueue::pendingDelays() const
{
    std::vector<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> byDue;
    // The due time comes first in the pair so that sorting follows it; the delay only breaks ties.
    for (const auto& [id, entry] : _timers)
        byDue.emplace_back(entry.due, entry.delay);
    std::sort(byDue.begin(), byDue.end());
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& [due, delay] : byDue)
        delays.push_back(delay);
    return delays;
}

std::chrono::milliseconds FakeTimerQueue::untilNext() const
{
    if (_timers.empty())
        return std::chrono::milliseconds(-1);
    std::chrono::milliseconds soonest = _timers.begin()->second.due;
    for (const auto& [id, entry] : _timers)
        soonest = std::min(soonest, entry.due);
    return soonest - _now;
}
