/*
 * Times a stretch of work and restarts the clock only after the event loop's turn, so that turn is
 * not charged to the next stretch.
 */
#include "core/utils/time_slice.h"

#include <QCoro/QCoroTimer>

TimeSlice::TimeSlice(std::chrono::milliseconds budget)
    : _budgetNs(std::chrono::duration_cast<std::chrono::nanoseconds>(budget).count())
{
    _stretch.start();
}

QCoro::Task<void> TimeSlice::pause()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    _stretch.start();
}
