#pragma once

#include "core/services/telemetry/sentry_event.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class SentryTunnelTransport;

struct SentryOptions
{
    QString dsn;
    QString release;
    double tracesSampleRate = 0.2; // kept for the protocol; this client traces nothing
    std::function<std::optional<SentryEvent>(const SentryEvent&)> beforeSend;
    std::function<std::optional<SentryBreadcrumb>(const std::optional<SentryBreadcrumb>&)> beforeBreadcrumb;
};

// A small crash-report client of the Sentry protocol: explicit messages and exceptions,
// breadcrumbs, user feedback for the last report. Every report passes the before-send hook
// and leaves through the tunnel transport. There is one running client at most.
class SentryClient
{
public:
    static constexpr int maxBreadcrumbs = 100;

    SentryClient(SentryOptions options, std::unique_ptr<SentryTunnelTransport> transport);
    ~SentryClient();

    // Starts the process-wide client when a DSN is given and the web address gives an HTTPS
    // tunnel; otherwise nothing starts. Answers whether it started. caCertificates: trusted
    // roots of the tunnel (tests); pendingFile: where an uncaught exception's report waits
    // for the next start (empty: none).
    static bool start(const QString& dsn, const QString& websiteUrl, QList<QSslCertificate> caCertificates = {},
                      QString pendingFile = {});
    // The running client, or null.
    static SentryClient* current();
    static void stop();

    // The id of the last report that went out, or the all-zero id.
    static QString lastEventId();

    // Each answers the id the tunnel took, or the all-zero id (also when nothing runs).
    static QCoro::Task<QString> captureMessage(QString message, QString level = QStringLiteral("error"));
    static QCoro::Task<QString> captureException(std::exception_ptr error,
                                                 QString mechanism = QStringLiteral("generic"));
    static void addBreadcrumb(SentryBreadcrumb breadcrumb);
    // Feedback attached to a report; fails quietly.
    static QCoro::Task<void> captureUserFeedback(QString eventId, QString comments, QString email, QString name);

    QCoro::Task<QString> capture(SentryEvent event);
    const SentryOptions& options() const { return _options; }

    // Writes the filtered report of an exception that is about to end the process to the
    // pending file, sent at the next start. Answers whether it was written.
    static bool writePendingReport(std::exception_ptr error);

    // The report of an exception, with its type and its text.
    static SentryEvent eventForException(std::exception_ptr error, const QString& mechanism);

private:
    static void onTerminate();
    QCoro::Task<void> sendPending();

    SentryOptions _options;
    std::unique_ptr<SentryTunnelTransport> _transport;
    QList<SentryBreadcrumb> _breadcrumbs;
    QString _lastEventId;
    QString _pendingFile;
};
