/*
 * Serves the replacement service when one is set, else a built-in one whose report does nothing.
 */
#include "core/services/install_tracking_service.h"

namespace {
InstallTrackingService*& replacement()
{
    static InstallTrackingService* service = nullptr;
    return service;
}
}

InstallTrackingService& InstallTrackingService::instance()
{
    static InstallTrackingService fallback;
    return replacement() ? *replacement() : fallback;
}

void InstallTrackingService::setInstance(InstallTrackingService* service)
{
    replacement() = service;
}

void InstallTrackingService::notifyAuthChanged(std::shared_ptr<ApiClient> apiClient, bool signedIn)
{
    // Compared before the flag is overwritten, so only a change counts: true, true, false, true
    // starts two reports.
    const bool becameSignedIn = signedIn && !_signedIn;
    _signedIn = signedIn;
    if (becameSignedIn)
        reportLaunchIfNeeded(std::move(apiClient));
}

QCoro::Task<void> InstallTrackingService::reportLaunchIfNeeded(std::shared_ptr<ApiClient>)
{
    co_return;
}
