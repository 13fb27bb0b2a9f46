#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

// The stop request of one reading on the import worker: the readers look at it as they go,
// so that a reading the user gave up on frees the worker within a blink rather than holding
// the next import behind seconds of parsing. A default token is never set.
//
//   for (const V& entry : entries) {
//       cancel.check();
//       ...
//   }
class ImportCancel
{
public:
    // Thrown by check() once the stop is asked for. Kept apart from the product's failures
    // (no AppException): the readers' fallbacks that swallow a failure must let this one
    // through, and the worker turns it into "cancelled", never into a message.
    class Cancelled : public std::exception
    {
    public:
        const char* what() const noexcept override { return "import cancelled"; }
    };

    ImportCancel() = default;
    // Stops once *flag is true; the flag is set on whatever thread ends the wait for the reading.
    explicit ImportCancel(std::shared_ptr<const std::atomic_bool> flag) : _shared(std::make_shared<Shared>())
    {
        _shared->flag = std::move(flag);
    }

    // A token on the same flag that calls `stopping` once, on the reading's thread, when a
    // check first finds the flag set: before the reading unwinds, whose freeing of what it
    // built may itself take a while.
    ImportCancel whenStopping(std::function<void()> stopping) const
    {
        ImportCancel token(_shared ? _shared->flag : nullptr);
        token._shared->stopping = std::move(stopping);
        return token;
    }

    bool requested() const { return _shared && _shared->flag && _shared->flag->load(std::memory_order_relaxed); }
    // Throws Cancelled when the stop is asked for.
    void check() const
    {
        if (requested())
            stop();
    }

    // check() every `stride` calls: for loops over single characters or bytes, where one
    // look at the flag per step would cost more than the step. One counter per loop.
    class Every
    {
    public:
        explicit Every(const ImportCancel& cancel, unsigned stride = 1u << 16) : _cancel(cancel), _stride(stride) {}
        void tick()
        {
            if (++_count >= _stride) {
                _count = 0;
                _cancel.check();
            }
        }

    private:
        const ImportCancel& _cancel;
        unsigned _stride;
        unsigned _count = 0;
    };

private:
    struct Shared
    {
        std::shared_ptr<const std::atomic_bool> flag;
        std::function<void()> stopping;
        std::atomic_bool stopped = false;
    };

    [[noreturn]] void stop() const
    {
        if (_shared->stopping && !_shared->stopped.exchange(true))
            _shared->stopping();
        throw Cancelled();
    }

    std::shared_ptr<Shared> _shared;
};
