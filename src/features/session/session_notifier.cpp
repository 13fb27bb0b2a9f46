/*
 * Brackets an operation with the session's busy flag, telling listeners once before it starts and
 * again after its follow-up step.
 */
#include "features/session/session_notifier.h"

#include "core/utils/error_text.h"
#include "features/session/session_state.h"

SessionNotifier::SessionNotifier(SessionState& state, std::function<void()> notify)
    : _state(state), _notify(std::move(notify))
{
}

QCoro::Task<void> SessionNotifier::runBusy(std::function<QCoro::Task<void>()> operation)
{
    _state.isBusy = true;
    notifyListeners();
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        // Held until the end, since a handler cannot co_await and the busy flag must clear first.
        failure = std::current_exception();
        _state.errorMessage = ErrorText::of(failure);
    }
    if (_afterWork) {
        try {
            co_await _afterWork();
        } catch (...) {
        }
    }
    _state.isBusy = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}
