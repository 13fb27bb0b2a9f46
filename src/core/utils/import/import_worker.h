#pragma once

#include "core/localization/app_locale_state.h"
#include "core/utils/import/import_cancel.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

// Reads, decrypts and parses what the user brings in (a picked file, the clipboard's text)
// away from the UI thread: a text near the size cap takes seconds, and the window must keep
// painting meanwhile. One worker thread ("import reader") takes one reading after another.
// A reading the user gives up on is told so through its ImportCancel and stops within a
// blink, so the next one never waits behind it. The work speaks the language the awaiting
// thread had when it was handed over, and what it throws reaches the awaiting coroutine as it
// was thrown. The work must be self-contained: no AppStorage, no singleton that keeps state,
// no QObject of the UI thread.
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

    // The same for a reading that can be given up: `work` takes the ImportCancel and looks at
    // it as it goes. None when the stop came before the work ended (a reading still waiting
    // for the worker then never starts): the caller drops it without a word.
    template <typename Work>
    static QCoro::Task<std::optional<std::invoke_result_t<Work, const ImportCancel&>>> run(ImportCancel cancel, Work work)
    {
        using Result = std::invoke_result_t<Work, const ImportCancel&>;
        auto stoppable = [cancel = std::move(cancel), work = std::move(work)]() -> std::optional<Result> {
            // From its stop on, the reading only unwinds: the next one starts beside it
            // rather than after it has freed what it built.
            auto lent = std::make_shared<std::atomic_bool>(false);
            const ImportCancel token = cancel.whenStopping([lent] {
                *lent = true;
                lendThread();
            });
            std::optional<Result> result;
            try {
                token.check();
                result.emplace(work(token));
            } catch (const ImportCancel::Cancelled&) {
            } catch (...) {
                if (*lent)
                    takeThreadBack();
                throw;
            }
            if (*lent)
                takeThreadBack();
            return result;
        };
        auto task = run(std::move(stoppable));
        co_return co_await std::move(task);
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
    // One more reading may run while a stopped one unwinds; given back once it has.
    static void lendThread();
    static void takeThreadBack();
};
