#pragma once

#include "core/api/realtime_stream.h"

#include <QList>
#include <QPointer>

// A scripted event stream: the test answers, sends body chunks and ends it by hand.
class FakeRealtimeStream : public RealtimeStream
{
    Q_OBJECT
public:
    explicit FakeRealtimeStream(RealtimeStreamRequest request) : _request(std::move(request)) {}

    const RealtimeStreamRequest& request() const { return _request; }
    QByteArray header(const QByteArray& name) const;
    bool isClosed() const { return _closed; }

    void close() override { _closed = true; }

    void respond(int status) { if (!_closed) emit responseReceived(status); }
    void send(const QByteArray& bytes) { if (!_closed) emit dataReceived(bytes); }
    void end(const QString& error = {}) { if (!_closed) emit finished(error); }

private:
    RealtimeStreamRequest _request;
    bool _closed = false;
};

// Hands out FakeRealtimeStreams and keeps track of them.
class FakeRealtimeStreamOpener
{
public:
    RealtimeStream* open(const RealtimeStreamRequest& request)
    {
        auto* stream = new FakeRealtimeStream(request);
        _streams.append(stream);
        ++_opened;
        return stream;
    }
    int openedCount() const { return _opened; }
    // The last stream opened (null once the client let it go).
    FakeRealtimeStream* last() const { return _streams.isEmpty() ? nullptr : _streams.last().data(); }
    // Streams opened and not closed by the client.
    int openCount() const;

private:
    QList<QPointer<FakeRealtimeStream>> _streams;
    int _opened = 0;
};
