#include "core/api/event_stream_parser.h"

namespace {

// Checks bytes[from..] and answers where the last complete character ends, or -1 on a
// malformed sequence. A sequence cut short by the end of the bytes is not an error here.
qsizetype scanUtf8(QByteArrayView bytes, qsizetype from)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = from;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return -1;
        }
        for (int k = 1; k <= continuation; ++k) {
            if (i + k >= size)
                return i;
            const unsigned char next = data[i + k];
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (next < min || next > max)
                return -1;
        }
        i += continuation + 1;
    }
    return i;
}

} // namespace

bool EventStreamParser::isValidUtf8(QByteArrayView bytes, bool allowTruncatedTail)
{
    const qsizetype end = scanUtf8(bytes, 0);
    return end == bytes.size() || (allowTruncatedTail && end >= 0);
}

bool EventStreamParser::fail()
{
    _failed = true;
    _line.clear();
    _checked = 0;
    return false;
}

bool EventStreamParser::completeLine(const LineSink& onLine)
{
    if (scanUtf8(_line, _checked) != _line.size())
        return fail();
    const QString line = QString::fromUtf8(_line);
    _line.clear();
    _checked = 0;
    onLine(line);
    return true;
}

bool EventStreamParser::feed(QByteArrayView bytes, const LineSink& onLine)
{
    if (_failed)
        return false;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    // LF and CR never occur inside a multi-byte UTF-8 sequence, so splitting bytes first and
    // decoding whole lines afterwards keeps split characters intact.
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\n' && _skipLf && i == start) {
            // The LF of a CRLF whose CR ended the previous line.
            _skipLf = false;
            start = i + 1;
            continue;
        }
        _skipLf = c == '\r';
        if (_line.size() + (i - start) > maxLineBytes)
            return fail();
        _line.append(data + start, i - start);
        start = i + 1;
        if (!completeLine(onLine))
            return false;
    }
    if (start < size) {
        _skipLf = false;
        if (_line.size() + (size - start) > maxLineBytes)
            return fail();
        _line.append(data + start, size - start);
        // Check the unterminated part now so malformed bytes fail at once, not at the line end.
        const qsizetype end = scanUtf8(_line, _checked);
        if (end < 0)
            return fail();
        _checked = end;
    }
    return true;
}

bool EventStreamParser::finish(const LineSink& onLine)
{
    if (_failed)
        return false;
    _skipLf = false;
    if (_line.isEmpty())
        return true;
    return completeLine(onLine);
}

std::optional<EventStreamParser::Frame> EventStreamParser::takeLine(const QString& line)
{
    if (line.startsWith(QLatin1Char(':')))
        return std::nullopt;
    if (line.isEmpty()) {
        _event.reset();
        return std::nullopt;
    }
    static const QString eventField = QStringLiteral("event:");
    static const QString dataField = QStringLiteral("data:");
    if (line.startsWith(eventField)) {
        _event = line.mid(eventField.size()).trimmed();
        return std::nullopt;
    }
    if (line.startsWith(dataField))
        return Frame{_event, line.mid(dataField.size()).trimmed()};
    return std::nullopt;
}

void EventStreamParser::reset()
{
    _line.clear();
    _checked = 0;
    _skipLf = false;
    _failed = false;
    _event.reset();
}
