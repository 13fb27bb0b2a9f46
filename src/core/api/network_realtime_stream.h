#pragma once

#include "core/api/realtime_stream.h"

#include <QPointer>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// The event stream over QNetworkAccessManager: each stream has its own manager, so closing
// it closes its connection and nothing of it is reused. Redirects are not followed: the
// bearer token goes only to the configured server.
class NetworkRealtimeStream : public RealtimeStream
{
    Q_OBJECT
public:
    explicit NetworkRealtimeStream(const RealtimeStreamRequest& request, QObject* parent = nullptr);
    ~NetworkRealtimeStream() override;

    void close() override;

private:
    // True while the stream may go on (nothing closed it from a signal handler).
    bool reportStatus();
    void onReadyRead();
    void onFinished();

    std::unique_ptr<QNetworkAccessManager> _manager;
    QPointer<QNetworkReply> _reply;
    bool _statusReported = false;
    bool _closed = false;
};
