#pragma once

#include "core/localization/app_locale_state.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

// Reads, decrypts and parses a file the user picked away from the UI thread: a file near the
// size cap takes seconds, and the window must keep painting meanwhile. One worker thread
// ("import reader") takes the work of one file after another. The work speaks the language
// the awaiting thread had when it was handed over, and what it throws reaches the awaiting
// coroutine as it was thrown. The work must be self-contained: no AppStorage, no singleton
// that keeps state, no QObject of the UI thread.
class ImportWorker
{
public:
    template <typename Work>
    static QCoro::Task<std::invoke_result_t<Work>> run(Work work)
    {
        using Result = std::invoke_result_t<Work>;
        const bool zh = AppLocaleState::isZh();
        QFuture<Outcome<Result>> future = QtConcurrent::run(&pool(), [zh, work = std::move(work)] {
            const AppLocaleState::ThreadLanguage language(zh);
            Outcome<Result> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            return outcome;
        });
        Outcome<Result> outcome = co_await future;
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return std::move(*outcome.value);
    }

    // Lets go of `value` on the worker: freeing most of a million records takes the UI thread
    // a good part of a second. Freed there when nothing else holds its data by then.
    template <typename T>
    static void dispose(T value)
    {
        // Held on the heap: the last reference goes on the worker, never back on this thread.
        (void)QtConcurrent::run(&pool(), [held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
    }

private:
    template <typename T>
    struct Outcome
    {
        std::optional<T> value;
        std::exception_ptr failure;
    };

    static QThreadPool& pool();
};
