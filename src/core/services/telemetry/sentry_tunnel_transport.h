#pragma once

#include "core/services/telemetry/sentry_envelope.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

// Posts crash-report envelopes to the tunnel on the maker's web host instead of the
// crash-report service itself. It has its own plain HTTP client: no token, no cookies,
// certificates checked. A report that cannot be delivered is lost; nothing is retried,
// stored or logged.
class SentryTunnelTransport
{
public:
    static constexpr const char* emptyEventId = "00000000000000000000000000000000";

    // caCertificates: trusted roots (empty: the system store).
    explicit SentryTunnelTransport(QUrl tunnelUri, QList<QSslCertificate> caCertificates = {});
    ~SentryTunnelTransport();

    // The tunnel address for a web address: HTTPS only, else none.
    static std::optional<QUrl> tunnelFor(const QString& websiteUrl);

    const QUrl& tunnelUri() const { return _tunnelUri; }

    // The envelope's event id when the tunnel took it (2xx), else the all-zero id.
    QCoro::Task<QString> send(SentryEnvelope envelope);

private:
    QUrl _tunnelUri;
    QList<QSslCertificate> _caCertificates;
    std::unique_ptr<QNetworkAccessManager> _httpClient;
};
