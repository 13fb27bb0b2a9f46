/*
 * Alternates between testing the condition and blocking for events; a condition that already holds
 * succeeds even with a zero timeout.
 */
#include "support/event_loop_wait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool EventLoopWait::until(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer look;
        look.setSingleShot(true);
        QObject::connect(&look, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Without this timer an idle loop would block past the deadline.
        look.start(2);
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
