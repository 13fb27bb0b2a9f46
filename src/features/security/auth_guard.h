#pragma once

#include "core/services/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

// The app lock around the navigator. This build has no lock view yet, so the child always
// shows; what it already does is run the foreground hook once after each return to the
// foreground (one trip to the background, one run), started at once, with any failure
// swallowed. The lock itself will be an above-all overlay layer.
class AuthGuard : public QWidget
{
    Q_OBJECT
public:
    using ForegroundHook = std::function<QCoro::Task<void>()>;

    // Observes `lifecycle`, or AppLifecycle::instance() when null. Takes the child.
    explicit AuthGuard(QWidget* child, ForegroundHook hook = {}, QWidget* parent = nullptr,
                       AppLifecycle* lifecycle = nullptr);

    QWidget* child() const { return _child; }
    // None while there is no session.
    void setForegroundHook(ForegroundHook hook);
    bool hasForegroundHook() const { return static_cast<bool>(_hook); }

    // Hidden and paused count as a trip to the background.
    static bool leavesForeground(AppLifecycle::State state);

private:
    void onLifecycleChanged(AppLifecycle::State state);
    static QCoro::Task<void> runHook(ForegroundHook hook);

    QPointer<QWidget> _child;
    ForegroundHook _hook;
    bool _wasInBackground = false;
};
