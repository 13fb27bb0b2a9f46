/*
 * Holds the process-wide lifecycle adapter and sorts its states into background and foreground.
 */
#include "core/services/platform/app_lifecycle.h"

#include <QPointer>

namespace {
// The QPointer does not own the adapter and reads null once it is destroyed.
QPointer<AppLifecycle>& installed()
{
    static QPointer<AppLifecycle> lifecycle;
    return lifecycle;
}
} // namespace

bool AppLifecycle::isBackground(State state)
{
    return state == State::hidden || state == State::paused || state == State::detached;
}

AppLifecycle* AppLifecycle::instance()
{
    return installed().data();
}

void AppLifecycle::setInstance(AppLifecycle* lifecycle)
{
    installed() = lifecycle;
}
