/*
 * Reads elapsed milliseconds from an installed source or, without one, from the system.
 */
#include "core/utils/boot_clock.h"

#include <QElapsedTimer>
#include <ctime>

namespace {
BootClock::Source& source()
{
    static BootClock::Source installed;
    return installed;
}
} // namespace

qint64 BootClock::nowMs()
{
    const Source& installed = source();
    return installed ? installed() : systemNowMs();
}

qint64 BootClock::systemNowMs()
{
#ifdef CLOCK_BOOTTIME
    timespec now{};
    // 12 s and 345678901 ns give 12345 ms; the remainder is cut off, not rounded.
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
    // Counts from the first call that gets here, so only differences between readings mean
    // anything.
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

void BootClock::setSourceForTesting(Source source_)
{
    source() = std::move(source_);
}
