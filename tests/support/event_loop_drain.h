#pragma once

// Runs the work the event loop already holds (posted events, deferred deletes, due timers,
// coroutines they resume, and whatever that work posts in turn) until a pass delivers no
// event. Timers with a delay are not waited for: a test that needs one to fire advances a
// FakeTimerQueue. A check that something does NOT happen after an action drains, not sleeps.
class EventLoopDrain
{
public:
    static void run();
};
