#pragma once

#include <QtGlobal>

// Where the current time stands in a record's period, as every live code view shows it.
struct TotpCountdown
{
    int period = 30;          // seconds; a stored period below 1 counts as 30
    int remainingSeconds = 0; // 1 to period, never 0
    double fraction = 1;      // remaining share of the period, 0 to 1
    qint64 counter = 0;       // time-step number, changes when a new period starts

    static TotpCountdown at(int storedPeriod, qint64 millisecondsSinceEpoch);
    // The card ring's number: smaller while it has three places.
    static double cardNumberPixelSize(int remainingSeconds) { return remainingSeconds >= 100 ? 9 : 11.5; }
};

// The countdown ring: a track and, over it, the arc of what is left, which always ends at
// twelve o'clock so its free end moves clockwise towards it as time runs out.
struct TotpRingArc
{
    enum class Kind { trackOnly, fullCircle, arc };
    Kind kind = Kind::trackOnly;
    // Screen angles in degrees: 0 points right, angles grow clockwise.
    double startDegrees = 0;
    double sweepDegrees = 0;

    static TotpRingArc forProgress(double progress);
};
