/*
 * Parses JSON by recursive descent over a single cursor, Reader's _p, which only moves forward. A
 * false from a Reader method means that the text is not decided here, not that it is invalid:
 * parse() then checks the nesting depth and hands the whole text to nlohmann from its start.
 * tryParse() drops a partly built value, so Reader's methods may give up at any point without
 * cleaning up or restoring the cursor. readString() runs the same string scanner alone, for
 * callers that walk the text themselves.
 */
#include "core/utils/fast_json_parser.h"

#include "core/utils/json_input.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using Json = FastJsonParser::Json;

// Deeper documents go to nlohmann's parser, which has no recursion to run out of.
constexpr int maxDepth = JsonInput::maxDepth;

// True when none of the eight bytes at text ends or escapes a string, is a control
// character or starts a UTF-8 sequence: the common run of plain text, skipped in one step.
bool plainWord(const char* text)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    // Reads eight bytes whatever they hold, so the caller must have checked that eight are left.
    // memcpy allows any alignment of text.
    std::memcpy(&word, text, sizeof word);
    // A zero byte borrows when one is subtracted, which sets its top bit; ~v leaves out bytes
    // whose top bit was set before. The borrow can also flag the next byte wrongly, but only
    // beside a real zero, so "no bit set" is still exact.
    const auto anyZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    // XOR turns the byte looked for into zero: '"' is 0x22, and 0x22 ^ 0x22 = 0. Subtracting 0x20
    // finds control characters the same way: 0x0A - 0x20 wraps to 0xEA with the top bit set, while
    // a space gives 0. Byte order makes no difference, as only "all zero or not" is asked.
    const std::uint64_t special = anyZero(word ^ (ones * '"')) | anyZero(word ^ (ones * '\\'))
        | ((word - ones * 0x20) & ~word & highs) | (word & highs);
    return special == 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code must not be a surrogate or above 0x10FFFF; escape() sees to both. For example 0xE9
// takes two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Works on a borrowed range that must outlive it. value(), object(), array() and string() start
// with the cursor on the first character of their value and, on success, leave it just behind the
// last one; white space around a value is skipped by whoever calls them.
class Reader
{
public:
    Reader(const char* begin, const char* end) : _p(begin), _end(end) {}

    const char* position() const { return _p; }

    bool document(Json& out)
    {
        skipSpace();
        if (!value(out, 0))
            return false;
        // Only white space may follow the value: "1 2" reads 1 and then fails here, so nlohmann
        // reports the error.
        skipSpace();
        return _p == _end;
    }

private:
    const char* _p;
    const char* _end;

    void skipSpace()
    {
        while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t'))
            ++_p;
    }

    bool literal(std::string_view word)
    {
        // The length is compared first, so the view never reaches past the end. What follows the
        // word is not looked at here: in "truex" the x is refused by separator() or by document().
        if (static_cast<std::size_t>(_end - _p) < word.size() || std::string_view(_p, word.size()) != word)
            return false;
        _p += word.size();
        return true;
    }

    bool value(Json& out, int depth)
    {
        if (_p == _end)
            return false;
        switch (*_p) {
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = Json(std::move(text));
            return true;
        }
        // Depth grows only on entering a container: a lone number stays at 0, and the 1 in "[[1]]"
        // is read at depth 2.
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        default:
            return number(out);
        }
    }

    bool object(Json& out, int depth)
    {
        // Checked before anything is read, so the recursion through value() is bounded whatever
        // the text holds.
        if (depth > maxDepth)
            return false;
        ++_p; // '{'
        out = Json::object();
        skipSpace();
        if (_p != _end && *_p == '}') {
            ++_p;
            return true;
        }
        // Room for a stored row's or an envelope's members without growing on the way.
        out.get_ref<Json::object_t&>().reserve(16);
        std::string key;
        for (;;) {
            if (_p == _end || *_p != '"')
                return false;
            // string() appends, so without this the second key would start with the text of the
            // first.
            key.clear();
            if (!string(key))
                return false;
            skipSpace();
            if (_p == _end || *_p != ':')
                return false;
            ++_p;
            skipSpace();
            // A repeated key keeps its first place and takes the last value, as nlohmann does.
            if (!value(out[key], depth))
                return false;
            bool closed = false;
            // After a comma the loop goes round and wants a quote, so {"a":1,} fails at the brace.
            if (!separator('}', closed))
                return false;
            if (closed)
                return true;
        }
    }

    bool array(Json& out, int depth)
    {
        if (depth > maxDepth)
            return false;
        ++_p; // '['
        out = Json::array();
        skipSpace();
        if (_p != _end && *_p == ']') {
            ++_p;
            return true;
        }
        // "[1,]" fails too: after the comma value() meets the bracket, which number() refuses.
        for (;;) {
            Json element;
            if (!value(element, depth))
                return false;
            out.push_back(std::move(element));
            bool closed = false;
            if (!separator(']', closed))
                return false;
            if (closed)
                return true;
        }
    }

    // After a member or an element: the closing `close` (taken, `closed` set) or a comma (taken
    // with the space after it); anything else is not ours to read.
    bool separator(char close, bool& closed)
    {
        skipSpace();
        if (_p == _end)
            return false;
        closed = *_p == close;
        if (!closed && *_p != ',')
            return false;
        ++_p;
        if (!closed)
            skipSpace();
        return true;
    }

    // Integers of up to 18 digits, which nlohmann reads exactly; a fraction, an exponent or
    // a longer number is left to it.
    bool number(Json& out)
    {
        const bool negative = *_p == '-';
        if (negative)
            ++_p;
        const char* digits = _p;
        if (_p == _end || !isDigit(*_p))
            return false;
        // A leading zero must stand alone: for "01" the cursor stops at the 1, and the digit test
        // below gives up.
        if (*_p == '0')
            ++_p;
        else
            while (_p != _end && isDigit(*_p))
                ++_p;
        if (_p != _end && (isDigit(*_p) || *_p == '.' || *_p == 'e' || *_p == 'E'))
            return false;
        // Eighteen nines are below 2^63 - 1 (about 9.22 * 10^18), so neither the sum nor its
        // negation can overflow. The minus sign is not counted.
        if (_p - digits > 18)
            return false;
        std::uint64_t magnitude = 0;
        for (const char* d = digits; d != _p; ++d)
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*d - '0');
        // The stored kind matters as well as the number: nlohmann keeps integers with a minus sign
        // as signed and the others as unsigned, so 5 and -5 land in different types here too.
        if (negative)
            out = -static_cast<std::int64_t>(magnitude);
        else
            out = magnitude;
        return true;
    }

    // Length of the well-formed UTF-8 sequence at _p (lead byte 0x80 or above), 0 if ill-formed.
    std::size_t sequenceLength() const
    {
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(_p[i]); };
        const std::size_t left = static_cast<std::size_t>(_end - _p);
        const unsigned char lead = at(0);
        const auto tail = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return i < left && at(i) >= low && at(i) <= high;
        };
        // 0xC0 and 0xC1 are missing from the lead bytes since they could only start an overlong
        // form of an ASCII character.
        if (lead >= 0xC2 && lead <= 0xDF)
            return tail(1) ? 2 : 0;
        // A second byte below 0xA0 would be an overlong form of a code under 0x800.
        if (lead == 0xE0)
            return tail(1, 0xA0) && tail(2) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            return tail(1) && tail(2) ? 3 : 0;
        // 0xED 0xA0 and up would encode the surrogates U+D800 to U+DFFF, which UTF-8 forbids.
        if (lead == 0xED)
            return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
        // Below 0x90 the sequence would be an overlong form of a code under 0x10000.
        if (lead == 0xF0)
            return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3)
            return tail(1) && tail(2) && tail(3) ? 4 : 0;
        // 0xF4 0x8F 0xBF 0xBF is U+10FFFF, the last code point, so a higher second byte is out of
        // range.
        if (lead == 0xF4)
            return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
        return 0;
    }

    // Reads exactly four hex digits and moves past them only when all four are good: "00e9" gives
    // 0xE9.
    bool hex4(std::uint32_t& code)
    {
        if (_end - _p < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(_p[i]);
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        _p += 4;
        return true;
    }

    // Starts behind the backslash and appends the decoded character. The caller must have flushed
    // the plain text before it, or the order in out would be wrong.
    bool escape(std::string& out)
    {
        if (_p == _end)
            return false;
        const char c = *_p++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out.push_back(c);
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code))
            return false;
        // A low surrogate with no high one before it has no UTF-8 form.
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u')
                return false;
            _p += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

public:
    // Expects the cursor on the opening quote without checking it. Plain text is not copied byte
    // by byte: run marks where the pending stretch begins, and it is appended in one go at an
    // escape or at the closing quote.
    bool string(std::string& out)
    {
        ++_p; // opening quote
        const char* run = _p;
        while (_p != _end) {
            // Skips whole words while eight bytes are left, so nothing past the end is read. The
            // steps below handle the byte that stopped it, or the last few bytes one at a time.
            while (_end - _p >= 8 && plainWord(_p))
                _p += 8;
            if (_p == _end)
                break;
            const auto c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                out.append(run, static_cast<std::size_t>(_p - run));
                ++_p;
                return true;
            }
            if (c == '\\') {
                out.append(run, static_cast<std::size_t>(_p - run));
                ++_p;
                if (!escape(out))
                    return false;
                // The next run starts behind the escape, whose decoded form is already in out.
                run = _p;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++_p;
            } else {
                // Well-formed sequences stay in the run and are copied unchanged; only their
                // validity is checked here.
                const std::size_t length = sequenceLength();
                if (length == 0)
                    return false;
                _p += length;
            }
        }
        return false;
    }
};

} // namespace

// On false, at is unchanged, but out may already hold the part of the string before the point of
// failure; a caller that goes on must cut it back itself.
bool FastJsonParser::readString(const char*& at, const char* end, std::string& out)
{
    if (at == end || *at != '"')
        return false;
    Reader reader(at, end);
    if (!reader.string(out))
        return false;
    at = reader.position();
    return true;
}

std::optional<FastJsonParser::Json> FastJsonParser::tryParse(std::string_view text)
{
    Json out;
    Reader reader(text.data(), text.data() + text.size());
    if (!reader.document(out))
        return std::nullopt;
    return out;
}

FastJsonParser::Json FastJsonParser::parse(std::string_view text)
{
    // The common case ends here. A miss costs a second reading from the start, as nothing of the
    // first attempt is kept.
    if (std::optional<Json> value = tryParse(text))
        return std::move(*value);
    // nlohmann reads any depth, but copying the value (as a growing object of it does)
    // recurses once per level: deeper than the app handles is malformed.
    const std::size_t deep = JsonInput::tooDeepAt(text);
    // Thrown as nlohmann's own parse_error so that callers catch one type for malformed and too
    // deep texts. The position is passed as deep + 1 because its byte positions count from one.
    if (deep != std::string_view::npos)
        throw Json::parse_error::create(101, deep + 1, "nested deeper than " + std::to_string(maxDepth) + " levels", nullptr);
    return Json::parse(text.begin(), text.end());
}
