#pragma once

#include "core/models/auth_user.h"

#include <optional>

// What the app-lock settings ask of the session: whether an encrypted vault is open, to lock
// it with "Lock now". The settings page's operations provide it; tests use fakes.
class AppLockSettingsOperations
{
public:
    virtual ~AppLockSettingsOperations() = default;
    virtual std::optional<AuthUser> user() const = 0;
    virtual bool isVaultLocked() const = 0;
    virtual void lockVault() = 0;
};
