#pragma once

#include <QCoro/QCoroTask>
#include <functional>

struct SessionState;

// How the parts of the session tell the screens of a change: a plain notification, or the
// busy wrapper around an operation.
class SessionNotifier
{
public:
    // notify: tells every listener of the session that its state changed.
    SessionNotifier(SessionState& state, std::function<void()> notify);

    void notifyListeners() const { _notify(); }
    // Busy on, run, keep the failure's text in errorMessage and pass it on, busy off. It does
    // not refuse a second call; screens disable their buttons instead.
    QCoro::Task<void> runBusy(std::function<QCoro::Task<void>()> operation);
    // Runs at the end of every busy operation, whatever became of it; its failure is its own.
    void setAfterWork(std::function<QCoro::Task<void>()> step) { _afterWork = std::move(step); }

private:
    SessionState& _state;
    std::function<void()> _notify;
    std::function<QCoro::Task<void>()> _afterWork;
};
