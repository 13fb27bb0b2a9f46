/*
 * Translates device calls and replies to and from CBOR bytes. The write functions append to one
 * growing buffer, each container's head stating how many entries must follow. Reading goes through
 * Reader, which moves a single position forward over the input and calls itself for nested items;
 * readMessage then accepts a map alone, and decodeCall and decodeReply pick their fields from it.
 * A failure at any depth is passed up as false and ends the whole message.
 */
#include "channel_wire_codec.h"

#include "device_call_dispatcher.h"
#include "secure_buffer.h"

#include <string_view>
#include <utility>

namespace {
constexpr std::uint8_t majorUnsigned = 0;
constexpr std::uint8_t majorNegative = 1;
constexpr std::uint8_t majorBytes = 2;
constexpr std::uint8_t majorText = 3;
constexpr std::uint8_t majorArray = 4;
constexpr std::uint8_t majorMap = 5;
constexpr std::uint8_t majorTag = 6;
constexpr std::uint8_t majorSimple = 7;

// These are complete initial bytes: major type 7 in the top three bits and the value below, so
// false is 0xE0 | 20 = 0xF4 and the break is 0xE0 | 31 = 0xFF.
constexpr std::uint8_t cborFalse = 0xF4;
constexpr std::uint8_t cborTrue = 0xF5;
constexpr std::uint8_t cborNull = 0xF6;
constexpr std::uint8_t cborUndefined = 0xF7;
constexpr std::uint8_t cborBreak = 0xFF;

// Deeper nesting than any channel message has is refused, so a hostile message cannot
// exhaust the stack.
constexpr int maximumDepth = 32;

// Writes an item's initial byte and its number, which is a length for texts and an entry count for
// maps. Values below 24 fit in the initial byte; 24 to 27 there announce 1, 2, 4 or 8 further
// bytes. A text of 300 bytes starts 0x79 0x01 0x2C: 3 << 5 is 0x60, plus 25 for two bytes, then
// 300.
void writeHead(ChannelWireCodec::Bytes& out, std::uint8_t major, std::uint64_t value)
{
    const auto type = static_cast<std::uint8_t>(major << 5);
    int extra = 0;
    if (value < 24) {
        out.push_back(static_cast<std::uint8_t>(type | value));
        return;
    }
    if (value <= 0xFF) {
        out.push_back(type | 24);
        extra = 1;
    } else if (value <= 0xFFFF) {
        out.push_back(type | 25);
        extra = 2;
    } else if (value <= 0xFFFFFFFFu) {
        out.push_back(type | 26);
        extra = 4;
    } else {
        out.push_back(type | 27);
        extra = 8;
    }
    // CBOR numbers are big-endian, so the highest byte goes first.
    for (int i = extra - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void writeText(ChannelWireCodec::Bytes& out, std::string_view text)
{
    writeHead(out, majorText, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void writeValue(ChannelWireCodec::Bytes& out, const DeviceValue& value)
{
    switch (value.kind()) {
    case DeviceValue::Kind::boolean:
        out.push_back(value.toBool() ? cborTrue : cborFalse);
        return;
    case DeviceValue::Kind::text:
        writeText(out, value.text());
        return;
    case DeviceValue::Kind::map:
        // The count must equal the pairs written below, or a reader would take the following bytes
        // as part of this map.
        writeHead(out, majorMap, value.entries().size());
        for (const DeviceValue::Entry& entry : value.entries()) {
            writeText(out, entry.key);
            writeValue(out, entry.value);
        }
        return;
    // A value of kind "other" has lost its content, so it goes out as null like a real null.
    case DeviceValue::Kind::null:
    case DeviceValue::Kind::other:
        break;
    }
    out.push_back(cborNull);
}

// Reads one CBOR item into the channel's value type; anything the native side has no kind
// for (numbers, byte strings, arrays, tags) is read through and becomes "other".
class Reader
{
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    Reader(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}

    // Reads one item and leaves the position just after it. After false the position may stand in
    // the middle of an item, so callers give up and do not try again. The outermost item has depth
    // 0, which lets depth 32 through and refuses 33.
    bool read(DeviceValue& value, int depth = 0)
    {
        if (depth > maximumDepth || _position >= _size)
            return false;
        const std::uint8_t initial = _data[_position++];
        const std::uint8_t major = initial >> 5;
        const std::uint8_t info = initial & 0x1F;
        // Handled before the general argument, because in major type 7 the low bits select a
        // constant, a float width or the break.
        if (major == majorSimple)
            return readSimple(info, value);
        if (info == 31)
            return readIndefinite(major, value, depth);
        std::uint64_t argument = 0;
        if (!readArgument(info, argument))
            return false;
        switch (major) {
        case majorUnsigned:
        case majorNegative:
            // The number itself was already consumed by readArgument, so nothing is left to skip.
            value = DeviceValue::other();
            return true;
        case majorBytes: {
            if (!skip(argument))
                return false;
            value = DeviceValue::other();
            return true;
        }
        case majorText: {
            std::string text;
            if (!readText(argument, text))
                return false;
            value = DeviceValue(std::move(text));
            return true;
        }
        case majorArray:
            return readArray(argument, false, value, depth);
        case majorMap:
            return readMap(argument, false, value, depth);
        case majorTag: {
            // The tagged item has to be read even though it is dropped; otherwise the next read
            // would start inside it.
            DeviceValue tagged;
            if (!read(tagged, depth + 1))
                return false;
            value = DeviceValue::other();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Yields the number that belongs to an initial byte. Below 24 it is the low bits themselves;
    // 24 to 27 mean 1 << (info - 24) bytes follow, so 26 reads four. The rest, 28 to 31, are
    // refused here, since read has already sent the indefinite form elsewhere.
    bool readArgument(std::uint8_t info, std::uint64_t& argument)
    {
        if (info < 24) {
            argument = info;
            return true;
        }
        if (info > 27)
            return false;
        const std::size_t length = std::size_t(1) << (info - 24);
        // The position never passes the size, so this subtraction cannot wrap. Adding length to
        // the position instead could overflow for a huge length in the input.
        if (_size - _position < length)
            return false;
        argument = 0;
        for (std::size_t i = 0; i < length; ++i)
            argument = (argument << 8) | _data[_position++];
        return true;
    }

    bool skip(std::uint64_t length)
    {
        if (length > _size - _position)
            return false;
        _position += static_cast<std::size_t>(length);
        return true;
    }

    bool readText(std::uint64_t length, std::string& text)
    {
        if (length > _size - _position)
            return false;
        const auto* start = reinterpret_cast<const char*>(_data + _position);
        const std::string_view piece(start, static_cast<std::size_t>(length));
        // Checked before anything is appended. For a chunked text each chunk is checked alone, so
        // a character split between two chunks is refused, as CBOR requires.
        if (!DeviceCallDispatcher::isValidUtf8(piece))
            return false;
        text.append(piece);
        _position += static_cast<std::size_t>(length);
        return true;
    }

    bool readSimple(std::uint8_t info, DeviceValue& value)
    {
        switch (info) {
        case 20:
        case 21:
            value = DeviceValue(info == 21);
            return true;
        case 22:
        case 23:
            // Null and undefined both become the null value, which is why a call sent without
            // arguments decodes to null arguments.
            value = DeviceValue();
            return true;
        case 24:
            if (!skip(1))
                return false;
            break;
        case 25:
        case 26:
        case 27:
            // Half, single and double floats: 25, 26 and 27 skip 2, 4 and 8 bytes.
            if (!skip(std::uint64_t(1) << (info - 24)))
                return false;
            break;
        case 28:
        case 29:
        case 30:
        case 31: // a break outside an indefinite-length item
            return false;
        default:
            break;
        }
        value = DeviceValue::other();
        return true;
    }

    // Consumes the break when it is there and otherwise leaves the position alone, so loops can
    // use it as their end condition.
    bool nextIsBreak()
    {
        if (_position < _size && _data[_position] == cborBreak) {
            ++_position;
            return true;
        }
        return false;
    }

    bool readIndefinite(std::uint8_t major, DeviceValue& value, int depth)
    {
        if (major == majorArray)
            return readArray(0, true, value, depth);
        if (major == majorMap)
            return readMap(0, true, value, depth);
        // Numbers and tags have no indefinite form.
        if (major != majorBytes && major != majorText)
            return false;
        // Chunks of the same major type with definite lengths, then a break.
        std::string text;
        while (!nextIsBreak()) {
            // Input that ends without a break must fail here, before the next byte is read.
            if (_position >= _size)
                return false;
            const std::uint8_t initial = _data[_position++];
            std::uint64_t length = 0;
            if ((initial >> 5) != major || !readArgument(initial & 0x1F, length) || (initial & 0x1F) == 31)
                return false;
            if (major == majorText ? !readText(length, text) : !skip(length))
                return false;
        }
        value = major == majorText ? DeviceValue(std::move(text)) : DeviceValue::other();
        return true;
    }

    // The items are read just to move past them and to refuse malformed content. A huge count
    // costs nothing up front: no memory is reserved for it, and the loop stops at the first read
    // beyond the input.
    bool readArray(std::uint64_t count, bool indefinite, DeviceValue& value, int depth)
    {
        for (std::uint64_t i = 0; indefinite ? !nextIsBreak() : i < count; ++i) {
            DeviceValue item;
            if (!read(item, depth + 1))
                return false;
        }
        value = DeviceValue::other();
        return true;
    }

    // Builds the map in the order of the message. Key and value are both read before the key is
    // judged, so a skipped entry still leaves the position at the next key. A break between a key
    // and its value fails in read.
    bool readMap(std::uint64_t count, bool indefinite, DeviceValue& value, int depth)
    {
        DeviceValue map = DeviceValue::emptyMap();
        std::vector<std::string> keys;
        for (std::uint64_t i = 0; indefinite ? !nextIsBreak() : i < count; ++i) {
            DeviceValue key;
            DeviceValue item;
            if (!read(key, depth + 1) || !read(item, depth + 1))
                return false;
            // Only text keys name arguments; of repeated keys the first counts, as on the Qt side.
            if (key.kind() != DeviceValue::Kind::text)
                continue;
            std::string name(key.text());
            bool seen = false;
            for (const std::string& known : keys)
                seen = seen || known == name;
            if (seen)
                continue;
            keys.push_back(name);
            map.insert(std::move(name), std::move(item));
        }
        value = std::move(map);
        return true;
    }

    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _position = 0;
};

std::optional<DeviceValue> readMessage(const std::uint8_t* data, std::size_t size)
{
    Reader reader(data, size);
    DeviceValue value;
    if (!data || !reader.read(value) || value.kind() != DeviceValue::Kind::map)
        return std::nullopt;
    return value;
}

// Whether the map holds the key, whatever its value.
bool hasKey(const DeviceValue& map, std::string_view key)
{
    for (const DeviceValue::Entry& entry : map.entries()) {
        if (entry.key == key)
            return true;
    }
    return false;
}
} // namespace

ChannelWireCodec::Bytes ChannelWireCodec::encodeCall(const DeviceCall& call)
{
    Bytes out;
    writeHead(out, majorMap, 2);
    writeText(out, "method");
    writeText(out, call.method);
    writeText(out, "arguments");
    // Undefined marks absent arguments at the top level; a null inside a map is written as null by
    // writeValue.
    if (call.arguments.isNull())
        out.push_back(cborUndefined);
    else
        writeValue(out, call.arguments);
    return out;
}

std::optional<DeviceCall> ChannelWireCodec::decodeCall(const std::uint8_t* data, std::size_t size)
{
    std::optional<DeviceValue> map = readMessage(data, size);
    if (!map)
        return std::nullopt;
    const std::string_view method = map->value("method").text();
    if (method.empty())
        return std::nullopt;
    // The method is copied into a string because the view points into the map, which ends with
    // this function.
    return DeviceCall{std::string(method), map->value("arguments")};
}

// An empty buffer stands for "not implemented", so the other kinds must write at least one byte. A
// success holding true is 0xA1, 0x66, "result", 0xF5: nine bytes.
ChannelWireCodec::Bytes ChannelWireCodec::encodeReply(const DeviceReply& reply)
{
    Bytes out;
    switch (reply.kind) {
    case DeviceReply::Kind::notImplemented:
        return out;
    case DeviceReply::Kind::success:
        writeHead(out, majorMap, 1);
        writeText(out, "result");
        writeValue(out, reply.result);
        return out;
    case DeviceReply::Kind::error:
        writeHead(out, majorMap, 1);
        writeText(out, "error");
        // The inner head promises three pairs, so code, message and details are all written even
        // though details has no content.
        writeHead(out, majorMap, 3);
        writeText(out, "code");
        writeText(out, reply.errorCode);
        writeText(out, "message");
        writeText(out, reply.errorMessage);
        writeText(out, "details");
        out.push_back(cborUndefined);
        return out;
    }
    return out;
}

DeviceReply ChannelWireCodec::decodeReply(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return DeviceReply::notImplemented();
    const DeviceReply malformed = DeviceReply::error("MALFORMED_REPLY", "Malformed channel reply");
    std::optional<DeviceValue> map = readMessage(data, size);
    if (!map)
        return malformed;
    // Checked before the error, so a map with both keys reads as a success.
    if (hasKey(*map, "result"))
        return DeviceReply::success(map->value("result"));
    const DeviceValue& error = map->value("error");
    if (error.kind() != DeviceValue::Kind::map)
        return malformed;
    return DeviceReply::error(std::string(error.value("code").text()), std::string(error.value("message").text()));
}

void ChannelWireCodec::wipe(Bytes& bytes)
{
    // The fill must come before clear, which sets the size to zero but leaves the old bytes in the
    // storage.
    if (!bytes.empty())
        SecureBuffer::wipe(bytes.data(), bytes.size());
    bytes.clear();
}
