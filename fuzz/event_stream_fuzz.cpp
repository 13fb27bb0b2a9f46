// The server's event stream as the client reads it: any bytes, in any chunking, give the same
// lines, and every data frame either becomes an event or is dropped as malformed.
#include "core/api/event_stream_parser.h"
#include "core/api/unified_realtime_client.h"
#include "core/utils/format_exception.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

QStringList readLines(QByteArrayView bytes, qsizetype chunk, bool& ok)
{
    EventStreamParser parser;
    QStringList lines;
    const auto sink = [&lines](const QString& line) { lines.append(line); };
    ok = true;
    for (qsizetype at = 0; ok && at < bytes.size(); at += chunk)
        ok = parser.feed(bytes.sliced(at, std::min(chunk, bytes.size() - at)), sink);
    if (ok)
        ok = parser.finish(sink);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, the rest is the body.
    const qsizetype chunk = 1 + data[0] % 7;
    const QByteArrayView body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    bool wholeOk = false;
    bool chunkedOk = false;
    const QStringList whole = readLines(body, body.size() > 0 ? body.size() : 1, wholeOk);
    const QStringList chunked = readLines(body, chunk, chunkedOk);
    // Chunking must not change what is read.
    if (wholeOk != chunkedOk || whole != chunked)
        __builtin_trap();

    EventStreamParser rules;
    for (const QString& line : chunked) {
        const std::optional<EventStreamParser::Frame> frame = rules.takeLine(line);
        if (!frame)
            continue;
        try {
            (void)UnifiedRealtimeClient::parseFrame(frame->event, frame->data);
        } catch (const FormatException&) {
            // Malformed frames are dropped.
        }
    }
    return 0;
}
