#pragma once

#include <QCoro/QCoroTask>
#include <memory>

class ApiClient;

// Launch statistics. This holds the session's side only: the reports themselves come with
// the telemetry service, which overrides reportLaunchIfNeeded. Both calls never fail.
class InstallTrackingService
{
public:
    static InstallTrackingService& instance();
    // Replaces the process-wide service; null restores the default. Not owned.
    static void setInstance(InstallTrackingService* service);

    virtual ~InstallTrackingService() = default;

    // Remembers the signed-in flag; a change to signed in starts a report without waiting.
    void notifyAuthChanged(std::shared_ptr<ApiClient> apiClient, bool signedIn);
    virtual QCoro::Task<void> reportLaunchIfNeeded(std::shared_ptr<ApiClient> apiClient);

private:
    bool _signedIn = false;
};
