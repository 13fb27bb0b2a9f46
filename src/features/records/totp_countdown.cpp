/*
 * Finds where a time stands in its period and turns the remaining share into a ring arc, without
 * keeping state.
 */
#include "features/records/totp_countdown.h"

#include <algorithm>
#include <cmath>

TotpCountdown TotpCountdown::at(int storedPeriod, qint64 ms)
{
    TotpCountdown c;
    c.period = storedPeriod < 1 ? 30 : storedPeriod;
    const qint64 periodMs = qint64(c.period) * 1000;
    qint64 elapsed = ms % periodMs;
    if (elapsed < 0)
        elapsed += periodMs;
    const qint64 left = periodMs - elapsed;
    // Rounds up: 29001 ms left shows 30, and 1 ms shows 1.
    c.remainingSeconds = std::clamp(int((left + 999) / 1000), 1, c.period);
    c.fraction = std::clamp(double(left) / double(periodMs), 0.0, 1.0);
    // Rounds down below zero too: -1 ms is in step -1, not 0.
    c.counter = ms >= 0 ? ms / periodMs : -((-ms + periodMs - 1) / periodMs);
    return c;
}

TotpRingArc TotpRingArc::forProgress(double progress)
{
    TotpRingArc ring;
    if (progress >= 0.999) {
        ring.kind = Kind::fullCircle;
        ring.startDegrees = -90;
        ring.sweepDegrees = 360;
    } else if (progress > 0.005) {
        ring.kind = Kind::arc;
        // Start plus sweep is always 270, twelve o'clock.
        ring.startDegrees = (1 - progress) * 360 - 90;
        ring.sweepDegrees = progress * 360;
    }
    return ring;
}
