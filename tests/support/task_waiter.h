#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>

// QCoro::waitFor that also hands back failures: QCoro 0.8's waitFor never returns when the
// task throws. Runs a local event loop until the task is done, then returns its value or
// rethrows its exception.
class TaskWaiter
{
public:
    template <typename T>
    static T wait(QCoro::Task<T> task)
    {
        QEventLoop loop;
        bool done = false;
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            run(std::move(task), loop, done, failure);
            if (!done)
                loop.exec();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<T> result;
            run(std::move(task), loop, done, failure, result);
            if (!done)
                loop.exec();
            if (failure)
                std::rethrow_exception(failure);
            return std::move(*result);
        }
    }

private:
    static QCoro::Task<void> run(QCoro::Task<void> task, QEventLoop& loop, bool& done, std::exception_ptr& failure)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    }

    template <typename T>
    static QCoro::Task<void> run(QCoro::Task<T> task, QEventLoop& loop, bool& done, std::exception_ptr& failure,
                                 std::optional<T>& result)
    {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    }
};

// Shorthand for tests.
template <typename T>
T waitForTask(QCoro::Task<T> task)
{
    return TaskWaiter::wait(std::move(task));
}
