/*
 * Sends a finished envelope to the tunnel with one HTTPS POST and reports the outcome as an event
 * id. tunnelFor() builds and checks the address that the constructor is then given, and send()
 * does the rest. Failures, exceptions included, end in the same all-zero id, so a caller cannot
 * tell them apart. The transport must outlive a pending send(), because its network manager owns
 * the reply being awaited.
 */
#include "core/services/telemetry/sentry_tunnel_transport.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

SentryTunnelTransport::SentryTunnelTransport(QUrl tunnelUri, QList<QSslCertificate> caCertificates)
    : _tunnelUri(std::move(tunnelUri)), _caCertificates(std::move(caCertificates)),
      _httpClient(std::make_unique<QNetworkAccessManager>())
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the full type to delete it.
SentryTunnelTransport::~SentryTunnelTransport() = default;

std::optional<QUrl> SentryTunnelTransport::tunnelFor(const QString& websiteUrl)
{
    QString base = websiteUrl.trimmed();
    // Removes every trailing slash, so a base ending in "//" still gets exactly one before
    // "api/tunnel".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return std::nullopt;
    const QUrl url(base + QStringLiteral("/api/tunnel"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<QString> SentryTunnelTransport::send(SentryEnvelope envelope)
{
    const QString failed = QString::fromLatin1(emptyEventId);
    try {
        // The envelope was taken by value, so the caller's own copy keeps its sentAt.
        envelope.sentAt = QDateTime::currentDateTimeUtc();
        const QByteArray body = envelope.serialize();

        QNetworkRequest request(_tunnelUri);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!_caCertificates.isEmpty())
            ssl.setCaCertificates(_caCertificates);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
        // No cookie ever goes to or comes from the tunnel.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // Redirects are not followed: a 302 falls outside 200 to 299 and counts as a failure.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(30000);

        QNetworkReply* reply = _httpClient->post(request, body);
        // deleteLater() rather than delete, since the coroutine may be resumed from within one of
        // the reply's own signals.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
            r->disconnect();
            r->deleteLater();
        });
        if (!reply->isFinished())
            co_await reply;
        reply->readAll();
        // Without an HTTP answer the attribute is missing and toInt() gives 0, which also counts
        // as a failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status <= 299)
            co_return envelope.eventId;
    } catch (...) {
    }
    co_return failed;
}
