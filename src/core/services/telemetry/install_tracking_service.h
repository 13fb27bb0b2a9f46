#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;

// Launch statistics: tells the server that the app was launched, with a device identifier,
// the install channel and the version; after a report it reports again only when the
// version or the day (UTC+8) changed, a user signed in since, or six hours passed. Nothing
// is sent or stored before the privacy agreement is accepted. Every failure is logged and
// swallowed.
class InstallTrackingService
{
public:
    static constexpr const char* deviceIdKey = "analytics_device_unique_id";
    static constexpr const char* lastChannelKey = "analytics_last_channel";
    static constexpr const char* lastTimeKey = "analytics_last_reported_time";
    static constexpr const char* lastVersionKey = "analytics_last_reported_version";
    static constexpr const char* lastDayKey = "analytics_last_reported_day";
    static constexpr const char* lastAuthKey = "analytics_last_reported_auth";
    // The host's identifier also guards device-bound backups and keys: only this one-way
    // derivation of it leaves the device.
    static constexpr const char* deviceIdLabel = "quendrel-totp/launch-statistics/device-id/v1";
    static constexpr qint64 reportIntervalMs = 21600000;

    static InstallTrackingService& instance();

    virtual ~InstallTrackingService() = default;

    // Remembers the signed-in flag; a change to signed in starts a report without waiting.
    void notifyAuthChanged(std::shared_ptr<ApiClient> apiClient, bool signedIn);
    // One attempt, throttled; never throws.
    virtual QCoro::Task<void> reportLaunchIfNeeded(std::shared_ptr<ApiClient> apiClient);

    QCoro::Task<QString> getOrCreateDeviceId();
    static QString resolveChannel(const std::optional<QString>& brand, const std::optional<QString>& installerPackage,
                                  const std::optional<QString>& manufacturer);
    // The one-way identifier sent for a host identifier.
    static QString deriveDeviceId(const QString& hostIdentifier);
    static QString beijingDayKey(const QDateTime& now);

    // Test seam: the current time (null restores the system clock).
    static void setClockForTesting(std::function<QDateTime()> clock);

private:
    bool _signedIn = false;
};
