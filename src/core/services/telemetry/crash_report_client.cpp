/*
 * Starts SentryClient with the configured address and the app's storage folder, and turns a failed
 * start into a log line and the answer false. The helper reports a refused start by throwing, so a
 * refusal and an exception share the same catch path.
 */
#include "core/services/telemetry/crash_report_client.h"

#include "config/app_config.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/sentry_client.h"

#include <QDebug>
#include <QString>
#include <stdexcept>

namespace {
void startSentryClient(const QString& dsn)
{
    // Without a support folder pendingFile stays empty; otherwise it would become a path at the
    // file system's root.
    const QString folder = AppStorageOptions::platformDefault().applicationSupportFolder;
    const QString pendingFile = folder.isEmpty() ? QString() : folder + QStringLiteral("/pending_crash_report");
    if (!SentryClient::start(dsn, AppConfig::websiteUrl(), {}, pendingFile))
        throw std::runtime_error("the crash-report tunnel needs an HTTPS web address");
}
} // namespace

QCoro::Task<bool> CrashReportClient::startIfConfigured()
{
    if (!AppConfig::isSentryEnabled())
        co_return false;
    try {
        startSentryClient(AppConfig::sentryDsn());
        co_return true;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[CrashReport] Non-blocking crash-report initialisation failed: ")
                + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug() << "[CrashReport] Non-blocking crash-report initialisation failed: unknown error";
    }
    co_return false;
}
