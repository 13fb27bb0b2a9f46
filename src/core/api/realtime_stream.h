#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// What the event stream asks for: a GET of the URL with these headers over this TLS trust.
struct RealtimeStreamRequest
{
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QSslConfiguration sslConfiguration;
};

// One streaming GET whose body is handed over as it arrives, never buffered to the end.
// Signals come from the event loop, never from inside the call that opened the stream:
// responseReceived once when the status is known, then dataReceived for each chunk of the
// body, then finished once (an empty error for a clean end of the body). After close() no
// signal follows.
class RealtimeStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Drops the connection.
    virtual void close() = 0;

signals:
    void responseReceived(int status);
    void dataReceived(const QByteArray& bytes);
    void finished(const QString& error);
};
