#pragma once

#include "core/services/telemetry/sentry_event.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// The hook every crash report passes before it leaves the device: drops known noise
// (scanner start-up races, transient gateway failures, launch statistics, bursts of one
// error) and removes secrets (otpauth links, secret parameters, bearer tokens, secret JSON
// members, secret-named tags, headers and breadcrumb data, everything about the user but
// the id). Static only; runs on the UI thread.
class SentryPrivacyFilter
{
public:
    SentryPrivacyFilter() = delete;

    // Names the noise rules look for: the HTTP layer's failure type and the mechanism the
    // crash client gives failures it takes from the HTTP layer.
    static constexpr const char* httpExceptionType = "ApiException";
    static constexpr const char* httpClientMechanism = "api_client";

    // The before-send hook: null drops the report.
    static std::optional<SentryEvent> filterEvent(const SentryEvent& event);
    // The before-breadcrumb hook.
    static std::optional<SentryBreadcrumb> filterBreadcrumb(const std::optional<SentryBreadcrumb>& breadcrumb);
    // The text with every secret replaced; empty stays empty.
    static QString redact(const QString& text);
    static bool shouldIgnore(const SentryEvent& event);

    // Test seams: the clock of the burst rule and its memory.
    static void setClockForTesting(std::function<QDateTime()> clock);
    static void resetForTesting();

private:
    static bool _matchesIgnorePattern(const QString& text);
    static bool _isTransientGatewayNoise(const SentryEvent& event);
    static bool _isDuplicateBurst(const SentryEvent& event);
    static Json _redactJson(const Json& value);

    static QHash<QString, QDateTime> _recentEventSignatures;
};
