#pragma once

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <chrono>

// Long work on the UI thread in short stretches: the work asks due() as it goes and, once the
// stretch has run its budget, awaits pause(), which hands the event loop a turn and starts the
// next stretch. Bounded by time rather than by a count of items, so items that cost more (a
// large record, a busy machine) do not lengthen a stretch. A stretch that spans other awaits
// counts them too: the first check after one pauses early rather than late.
class TimeSlice
{
public:
    // Well below a frame, so that input and painting keep up while the work runs.
    static constexpr std::chrono::milliseconds defaultBudget{8};

    explicit TimeSlice(std::chrono::milliseconds budget = defaultBudget);

    bool due() const { return _stretch.nsecsElapsed() >= _budgetNs; }
    QCoro::Task<void> pause();

private:
    QElapsedTimer _stretch;
    qint64 _budgetNs;
};
