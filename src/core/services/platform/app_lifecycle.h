#pragma once

#include <QObject>
#include <optional>

// The application's lifecycle as the views see it. One adapter maps the platform's
// application and window states onto these five states; views and tickers observe it.
class AppLifecycle : public QObject
{
    Q_OBJECT
public:
    enum class State {
        resumed,   // visible and focused
        inactive,  // visible but not focused
        hidden,    // minimised or hidden window
        paused,    // suspended by the system
        detached,  // no view any more (window gone or quitting)
    };
    Q_ENUM(State)

    using QObject::QObject;

    // None when the state cannot be read.
    virtual std::optional<State> currentState() const = 0;

    // Hidden, paused and detached: nothing should be redrawn.
    static bool isBackground(State state);

    // The process-wide adapter the app installs at start; null until then (and in tests
    // that install none).
    static AppLifecycle* instance();
    static void setInstance(AppLifecycle* lifecycle);

signals:
    void stateChanged(AppLifecycle::State state);
};
