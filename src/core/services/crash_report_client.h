#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

// Start of the crash-report client. It runs only when the build names a crash-report
// address; the client itself (privacy filter, tunnel transport) is installed by the
// telemetry service as the starter. Without an address nothing starts and nothing is sent.
class CrashReportClient
{
public:
    CrashReportClient() = delete;

    // Starts the client for the address; may fail.
    using Starter = std::function<QCoro::Task<void>(QString dsn)>;
    static void setStarter(Starter starter);

    // True when a client was started. A failing start is logged and answers false; it
    // never holds up the start of the app.
    static QCoro::Task<bool> startIfConfigured();
};
