#include "features/security/auth_guard.h"

#include <QDebug>
#include <QVBoxLayout>

AuthGuard::AuthGuard(QWidget* child, ForegroundHook hook, QWidget* parent, AppLifecycle* lifecycle)
    : QWidget(parent), _child(child ? child : new QWidget), _hook(std::move(hook))
{
    setObjectName(QStringLiteral("auth_guard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_child);
    AppLifecycle* source = lifecycle ? lifecycle : AppLifecycle::instance();
    if (source)
        connect(source, &AppLifecycle::stateChanged, this, &AuthGuard::onLifecycleChanged);
}

void AuthGuard::setForegroundHook(ForegroundHook hook)
{
    _hook = std::move(hook);
}

bool AuthGuard::leavesForeground(AppLifecycle::State state)
{
    return state == AppLifecycle::State::hidden || state == AppLifecycle::State::paused;
}

void AuthGuard::onLifecycleChanged(AppLifecycle::State state)
{
    if (leavesForeground(state)) {
        _wasInBackground = true;
        return;
    }
    if (state != AppLifecycle::State::resumed || !_wasInBackground)
        return;
    _wasInBackground = false;
    if (_hook)
        runHook(_hook);
}

QCoro::Task<void> AuthGuard::runHook(ForegroundHook hook)
{
    try {
        co_await hook();
    } catch (const std::exception& e) {
        qDebug() << "[AuthGuard] Foreground hook failed:" << e.what();
    } catch (...) {
        qDebug() << "[AuthGuard] Foreground hook failed";
    }
}
