#pragma once

#include "features/security/app_lock_settings_operations.h"

// The session as the app-lock settings see it, set by the test; vault locks are counted.
class FakeAppLockSettingsOperations : public AppLockSettingsOperations
{
public:
    std::optional<AuthUser> signedIn;
    bool vaultLocked = false;
    int vaultLocks = 0;

    std::optional<AuthUser> user() const override { return signedIn; }
    bool isVaultLocked() const override { return vaultLocked; }
    void lockVault() override
    {
        ++vaultLocks;
        vaultLocked = true;
    }
};
