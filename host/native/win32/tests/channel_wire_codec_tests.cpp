// The Windows program's channel codec writes the bytes the Qt side writes (taken from it into
// the shared table) and reads them back.
#include "test_registry.h"

#include "channel_wire_cases.h"
#include "native/channel_wire_codec.h"

namespace {
// Two lower-case digits per byte, high half first, so 0x0A gives "0a". The results are compared as
// text, so the table must use the same form.
std::string toHex(const ChannelWireCodec::Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

ChannelWireCodec::Bytes fromHex(const std::string& hex)
{
    ChannelWireCodec::Bytes bytes;
    // Takes the digits in pairs; a single digit left over at the end is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
} // namespace

QD_TEST(channelCodecWritesTheQtBytesAndReadsThem)
{
    for (const ChannelWireCase& c : channelWireCases()) {
        // Decoding starts from the table's bytes and not from the encoder's output, so a mistake
        // made the same way in both directions still shows.
        const ChannelWireCodec::Bytes golden = fromHex(c.hex);
        if (c.isCall) {
            QD_CHECK_EQ(toHex(ChannelWireCodec::encodeCall(c.call)), c.hex);
            const std::optional<DeviceCall> read = ChannelWireCodec::decodeCall(golden);
            QD_CHECK(read && read->method == c.call.method && read->arguments == c.call.arguments);
        } else {
            QD_CHECK_EQ(toHex(ChannelWireCodec::encodeReply(c.reply)), c.hex);
            const DeviceReply read = ChannelWireCodec::decodeReply(golden);
            QD_CHECK(read.kind == c.reply.kind && read.result == c.reply.result && read.errorCode == c.reply.errorCode
                     && read.errorMessage == c.reply.errorMessage);
        }
    }
}
