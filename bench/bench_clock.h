#pragma once

#include <QElapsedTimer>

#include <ctime>
#include <fstream>
#include <string>

// Figures are the thread's CPU time: on a shared, busy machine the wall clock mostly measures
// waiting for a core. The wall time is printed beside it.
struct BenchClock
{
    QElapsedTimer wall;
    double cpuStart = 0;

    static double cpuNow()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    void start()
    {
        cpuStart = cpuNow();
        wall.start();
    }
    double cpuMs() const { return cpuNow() - cpuStart; }
    // Every thread of the process: for work spread over several cores.
    static double processCpuNow()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    double wallMs() const { return wall.nsecsElapsed() / 1e6; }
};

// The machine's one-minute load average, printed with the figures.
inline std::string benchLoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    return first.empty() ? std::string("?") : first;
}
