#pragma once

#include <functional>

// Waits for a condition while the event loop runs, woken by each event (and every few
// milliseconds to look again). Unlike QTest::qWaitFor, which sleeps between its passes, it
// answers this thread's sockets at once: a loopback server living on this thread then serves
// each round trip of a TLS handshake as it comes, not one per sleep.
class EventLoopWait
{
public:
    // True once the condition holds; false when timeoutMs passed first.
    static bool until(const std::function<bool()>& condition, int timeoutMs);
};
