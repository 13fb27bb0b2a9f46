#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>
#include <any>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// The result slot shared by one overlay layer and the coroutine that awaits it. It outlives
// both: a layer that is destroyed before it was finished completes it with no value, so an
// awaiting show() never hangs. The waiter is resumed from the event loop, never from inside
// the code that closed or destroyed the layer, so by the time the caller runs again every
// QPointer it holds tells the truth.
class OverlayCompletion : public std::enable_shared_from_this<OverlayCompletion>
{
public:
    bool isDone() const { return _done; }

    // First call wins; later ones are ignored.
    void complete(std::any value)
    {
        if (_done)
            return;
        _done = true;
        _value = std::move(value);
        if (_waiter)
            scheduleResume();
    }

    template <typename T>
    static std::optional<T> cast(std::any value)
    {
        if (!value.has_value())
            return std::nullopt;
        if (T* typed = std::any_cast<T>(&value))
            return std::optional<T>(std::move(*typed));
        qWarning("Overlay layer closed with a value of an unexpected type; treated as cancelled");
        return std::nullopt;
    }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<OverlayCompletion> state) : _state(std::move(state)) {}
        bool await_ready() const noexcept { return _state->_done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { _state->_waiter = handle; }
        std::any await_resume() { return std::move(_state->_value); }

    private:
        std::shared_ptr<OverlayCompletion> _state;
    };

    Awaiter operator co_await() { return Awaiter(shared_from_this()); }

private:
    void scheduleResume()
    {
        auto self = shared_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                auto handle = std::exchange(self->_waiter, {});
                if (handle)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    bool _done = false;
    std::any _value;
    std::coroutine_handle<> _waiter;
};
