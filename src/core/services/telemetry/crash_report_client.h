#pragma once

#include <QCoro/QCoroTask>

// Start of the crash-report client. It runs only when the build names a crash-report
// address and the maker's web address gives an HTTPS tunnel; it runs SentryClient with the
// privacy filter and the tunnel transport. Without an address nothing starts and nothing is
// sent.
class CrashReportClient
{
public:
    CrashReportClient() = delete;

    // True when a client was started. A failing start is logged and answers false; it
    // never holds up the start of the app.
    static QCoro::Task<bool> startIfConfigured();
};
