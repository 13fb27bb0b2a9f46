#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// Incremental reader of the server's event stream (a subset of server-sent events). Bytes
// arrive in any chunking; they are split into lines on LF, CR or CRLF (a CRLF split across two
// chunks still counts once) and every line is decoded as strict UTF-8, so a character split
// across chunks decodes whole and malformed bytes fail the stream. Each line then goes through
// the line rules: ":" comments, "event:" names, empty lines, and "data:" lines, each of which is
// one frame on its own.
class EventStreamParser
{
public:
    struct Frame
    {
        std::optional<QString> event;
        QString data;
    };

    // A line longer than this fails the stream rather than growing without bound.
    static constexpr qsizetype maxLineBytes = 1024 * 1024;

    using LineSink = std::function<void(const QString& line)>;

    // Splits the bytes into lines and hands each complete one to the sink, in order. Returns
    // false (and stays failed) on malformed UTF-8 or an over-long line; lines before the fault
    // have been delivered. The sink may reset or destroy nothing of this parser.
    bool feed(QByteArrayView bytes, const LineSink& onLine);
    // End of the body: delivers an unterminated last line. False when it ends inside a
    // character or the stream had failed.
    bool finish(const LineSink& onLine);

    // The line rules: a data line gives a frame under the current event name; every other
    // line only updates the state or is ignored.
    std::optional<Frame> takeLine(const QString& line);

    bool failed() const { return _failed; }
    const std::optional<QString>& currentEvent() const { return _event; }
    // Back to a fresh stream (a new connection).
    void reset();

    // Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF. With
    // allowTruncatedTail an incomplete sequence at the very end is accepted.
    static bool isValidUtf8(QByteArrayView bytes, bool allowTruncatedTail = false);

private:
    bool completeLine(const LineSink& onLine);
    bool fail();

    QByteArray _line;
    // Bytes of _line already checked; a trailing incomplete character is re-checked later.
    qsizetype _checked = 0;
    bool _skipLf = false;
    bool _failed = false;
    std::optional<QString> _event;
};
