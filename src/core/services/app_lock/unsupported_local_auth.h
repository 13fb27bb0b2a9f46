/*
 * Answers each query with no or an empty list and each authentication with failure, at once and
 * without a prompt, so callers can await it like a working backend.
 */
#pragma once

#include "core/services/app_lock/local_auth_backend.h"

// Where the platform offers no local authentication at all.
class UnsupportedLocalAuth : public LocalAuthBackend
{
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override { co_return QList<BiometricType>{}; }
    QCoro::Task<bool> authenticate(LocalAuthRequest) override { co_return false; }
};
