/*
 * Finds a request header regardless of case and counts the streams that still exist and that the
 * client has not closed.
 */
#include "support/fake_realtime_stream.h"

QByteArray FakeRealtimeStream::header(const QByteArray& name) const
{
    for (const auto& [key, value] : _request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int FakeRealtimeStreamOpener::openCount() const
{
    int count = 0;
    for (const auto& stream : _streams) {
        if (stream && !stream->isClosed())
            ++count;
    }
    return count;
}
