/*
 * Stores the lock flag and signals real changes only, after the new value is set.
 */
#include "core/services/app_lock/app_lock_state.h"

AppLockState& AppLockState::instance()
{
    static AppLockState state;
    return state;
}

void AppLockState::setLocked(bool locked)
{
    if (_locked == locked)
        return;
    _locked = locked;
    emit lockedChanged(locked);
}
