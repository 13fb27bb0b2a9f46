#pragma once

#include <QtGlobal>
#include <functional>

// Milliseconds on a clock that keeps counting while the machine sleeps and ignores changes
// of the wall clock, so "how long was the app away" cannot be fooled by setting the date
// back. Tests install a clock of their own.
class BootClock
{
public:
    using Source = std::function<qint64()>;

    static qint64 nowMs();
    // The system's boot-time clock (monotonic where there is none).
    static qint64 systemNowMs();
    // An empty source restores the system clock.
    static void setSourceForTesting(Source source);
};
