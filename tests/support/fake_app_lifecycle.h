#pragma once

#include "core/services/platform/app_lifecycle.h"

// A lifecycle whose state the test sets; every change is announced like the real one.
class FakeAppLifecycle : public AppLifecycle
{
    Q_OBJECT
public:
    explicit FakeAppLifecycle(std::optional<State> initial = State::resumed, QObject* parent = nullptr)
        : AppLifecycle(parent), _state(initial)
    {
    }

    std::optional<State> currentState() const override { return _state; }

    void setState(std::optional<State> state)
    {
        _state = state;
        if (state)
            emit stateChanged(*state);
    }

    // Observers currently connected to the change signal.
    int observerCount() const { return receivers(SIGNAL(stateChanged(AppLifecycle::State))); }

private:
    std::optional<State> _state;
};
