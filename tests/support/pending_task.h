#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// Holds what a screen's show() task answers once it completes, so a test can start the task,
// drive the screen and then wait for the answer with QTRY_VERIFY(pending.done()). The answer
// lives in shared state: a screen that closes after the holder is gone writes nowhere harmful.
template <typename T>
class PendingTask
{
public:
    explicit PendingTask(QCoro::Task<std::optional<T>> task) : _state(std::make_shared<State>())
    {
        _runner = run(std::move(task), _state);
    }

    bool done() const { return _state->has_value(); }
    // The answer: none when the screen closed without a value.
    const std::optional<T>& value() const { return **_state; }

private:
    using State = std::optional<std::optional<T>>;

    static QCoro::Task<void> run(QCoro::Task<std::optional<T>> task, std::shared_ptr<State> state)
    {
        std::optional<T> result = co_await std::move(task);
        *state = std::move(result);
    }

    std::shared_ptr<State> _state;
    QCoro::Task<void> _runner;
};

// Sets `*done` once `task` completes. The flag is shared rather than a test's local: a dialog
// left open that completes during a later test must not write into a finished test's stack.
inline QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}
