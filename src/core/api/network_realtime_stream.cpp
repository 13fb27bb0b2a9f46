/*
 * Runs one GET and turns the reply's signals into the stream's own: status first, then body
 * chunks, then the end. Handlers go through reportStatus, which emits the status once and tells
 * them whether to go on. Since a receiver may call close() during a signal, _closed is checked
 * again after an emit before _reply is used.
 */
#include "core/api/network_realtime_stream.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

NetworkRealtimeStream::NetworkRealtimeStream(const RealtimeStreamRequest& request, QObject* parent)
    : RealtimeStream(parent), _manager(std::make_unique<QNetworkAccessManager>())
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setSslConfiguration(request.sslConfiguration);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The bearer header is ours; never let the manager answer an authentication challenge.
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    _reply = _manager->get(networkRequest);
    connect(_reply, &QNetworkReply::metaDataChanged, this, [this] { reportStatus(); });
    connect(_reply, &QNetworkReply::readyRead, this, &NetworkRealtimeStream::onReadyRead);
    connect(_reply, &QNetworkReply::finished, this, &NetworkRealtimeStream::onFinished);
}

NetworkRealtimeStream::~NetworkRealtimeStream()
{
    close();
}

void NetworkRealtimeStream::close()
{
    // Set even when there is no reply left, so a second call is harmless and handlers still on the
    // stack stop.
    _closed = true;
    if (!_reply)
        return;
    QNetworkReply* reply = _reply;
    _reply = nullptr;
    reply->disconnect(this);
    // Often called from inside one of the reply's own signals: abort once that has returned.
    if (reply->isRunning())
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    reply->deleteLater();
}

// Also true while no status is known yet, so a caller that needs one must check _statusReported as
// well.
bool NetworkRealtimeStream::reportStatus()
{
    if (_closed || !_reply)
        return false;
    if (_statusReported)
        return true;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true;
    _statusReported = true;
    emit responseReceived(status.toInt());
    return !_closed;
}

void NetworkRealtimeStream::onReadyRead()
{
    // Without a status the bytes stay in the reply's buffer, for a later call or onFinished to
    // read.
    if (!reportStatus() || !_statusReported)
        return;
    const QByteArray bytes = _reply->readAll();
    if (!bytes.isEmpty())
        emit dataReceived(bytes);
}

void NetworkRealtimeStream::onFinished()
{
    if (!reportStatus())
        return;
    if (_statusReported && _reply->bytesAvailable() > 0) {
        emit dataReceived(_reply->readAll());
        if (_closed)
            return;
    }
    // The error is copied before close() lets go of the reply. An empty text means a clean end, so
    // a failure without a description gets a substitute.
    const bool failed = _reply->error() != QNetworkReply::NoError;
    const QString error = failed ? _reply->errorString() : QString();
    close();
    emit finished(failed && error.isEmpty() ? QStringLiteral("network error") : error);
}
