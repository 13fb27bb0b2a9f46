/*
 * Runs the installed starter when crash reporting is enabled. setStarter has to come before
 * startIfConfigured, which otherwise answers false; an exception from the starter also ends as
 * false.
 */
#include "core/services/crash_report_client.h"

#include "config/app_config.h"

#include <QDebug>

namespace {
CrashReportClient::Starter& starter()
{
    static CrashReportClient::Starter value;
    return value;
}
} // namespace

void CrashReportClient::setStarter(Starter value)
{
    starter() = std::move(value);
}

QCoro::Task<bool> CrashReportClient::startIfConfigured()
{
    if (!AppConfig::isSentryEnabled())
        co_return false;
    // A copy in the coroutine frame, so a setStarter call during the await cannot destroy the
    // function being run.
    const Starter start = starter();
    if (!start) {
        qDebug() << "[CrashReport] No crash-report client in this build; reports stay off";
        co_return false;
    }
    try {
        co_await start(AppConfig::sentryDsn());
        co_return true;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[CrashReport] Non-blocking crash-report initialisation failed: ")
                + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug() << "[CrashReport] Non-blocking crash-report initialisation failed: unknown error";
    }
    co_return false;
}
