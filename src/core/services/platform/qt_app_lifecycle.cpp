/*
 * Derives one lifecycle state from the application state, the watched window and a detached flag,
 * and signals only changes. The Qt signals connected here lead to one re-evaluation, which
 * computes the state afresh and compares it with the last one.
 */
#include "core/services/platform/qt_app_lifecycle.h"

#include <QGuiApplication>

QtAppLifecycle::QtAppLifecycle(QObject* parent) : AppLifecycle(parent)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &QtAppLifecycle::reevaluate);
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // Nothing clears this flag, so detached is final, even if another window is set later.
            _detached = true;
            reevaluate();
        });
    }
    // The starting state is the baseline and is not signalled; observers read it through
    // currentState.
    _lastState = currentState();
}

void QtAppLifecycle::disconnectWindow()
{
    for (const auto& connection : std::as_const(_windowConnections))
        disconnect(connection);
    _windowConnections.clear();
}

void QtAppLifecycle::setWindow(QWindow* window)
{
    if (window == _window)
        return;
    // The old window's connections go first, or its later destruction would mark the adapter
    // detached.
    disconnectWindow();
    _window = window;
    _windowShown = window && window->isVisible();
    if (window) {
        _windowConnections << connect(window, &QWindow::visibilityChanged, this, &QtAppLifecycle::reevaluate);
        _windowConnections << connect(window, &QWindow::windowStateChanged, this, &QtAppLifecycle::reevaluate);
        _windowConnections << connect(window, &QObject::destroyed, this, [this] {
            _detached = true;
            reevaluate();
        });
    }
    reevaluate();
}

std::optional<AppLifecycle::State> QtAppLifecycle::currentState() const
{
    if (_detached)
        return State::detached;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    // A window not yet shown falls through to the application state instead of counting as hidden.
    if (_window && _windowShown) {
        if (!_window->isVisible() || (_window->windowStates() & Qt::WindowMinimized))
            return State::hidden;
    }
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive:
        return State::resumed;
    case Qt::ApplicationInactive:
        return State::inactive;
    case Qt::ApplicationHidden:
        return State::hidden;
    case Qt::ApplicationSuspended:
        return State::paused;
    }
    return std::nullopt;
}

void QtAppLifecycle::reevaluate()
{
    // This must come before currentState, which reads the flag.
    if (_window && _window->isVisible())
        _windowShown = true;
    const auto state = currentState();
    if (state == _lastState)
        return;
    // Stored before the signal, so a slot that causes another re-evaluation compares against the
    // new state.
    _lastState = state;
    if (state)
        emit stateChanged(*state);
}
