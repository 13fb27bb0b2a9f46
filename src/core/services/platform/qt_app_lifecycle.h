#pragma once

#include "core/services/platform/app_lifecycle.h"

#include <QPointer>
#include <QWindow>

// Maps Qt's application state and the main window's state onto the lifecycle states:
// a minimised or hidden window is "hidden", a suspended application "paused", a destroyed
// window or a quitting application "detached"; otherwise an active application is
// "resumed" and any other "inactive". A window that was never shown yet is starting, not
// hidden: the first show of the app is no trip to the background.
class QtAppLifecycle : public AppLifecycle
{
    Q_OBJECT
public:
    explicit QtAppLifecycle(QObject* parent = nullptr);

    // The main window whose minimised/hidden state counts; null watches the application only.
    void setWindow(QWindow* window);
    QWindow* window() const { return _window; }

    std::optional<State> currentState() const override;

private:
    void reevaluate();
    void disconnectWindow();

    QPointer<QWindow> _window;
    QList<QMetaObject::Connection> _windowConnections;
    std::optional<State> _lastState;
    bool _detached = false;
    // The watched window has been visible at least once.
    bool _windowShown = false;
};
